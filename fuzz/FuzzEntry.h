// The entry every fuzz target defines: one input, handled completely. A
// target aborts (or a sanitizer reports) when the input shows a fault; it
// returns 0 for every input the code under test copes with.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Stops the program with a message naming what was violated, so that
// libFuzzer keeps the input and the replay test fails.
[[noreturn]] void FuzzFailure(const char* what);
