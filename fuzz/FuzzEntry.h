// The entry every fuzz target defines: one input, handled completely. A
// target aborts (or a sanitizer reports) when the input shows a fault; it
// returns 0 for every input the code under test copes with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// What a target's device or provider answers, taken from the input: the
// bytes after the first NUL (which the server never reads), cut at each
// "|", each made well-formed UTF-8 as the system's own text always is.
// Empty when nothing follows the first NUL.
std::vector<std::string> DeviceAnswers(const std::string& input);

// Stops the program with a message naming what was violated, so that
// libFuzzer keeps the input and the replay test fails.
[[noreturn]] void FuzzFailure(const char* what);
