/*
 * Helpers shared by the fuzz targets: one cuts scripted answers out of the input, the other
 * aborts.
 */
#include "fuzz/FuzzEntry.h"

#include <cstdio>
#include <cstdlib>

#include "base/Utf8.h"

std::vector<std::string> DeviceAnswers(const std::string& input) {
  std::vector<std::string> answers;
  std::string::size_type start = input.find('\0');
  if (start == std::string::npos || start + 1 == input.size()) return answers;
  for (++start;;) {
    const std::string::size_type bar = input.find('|', start);
    // Without a further bar the count is huge and substr stops at the end; "a||b" gives "a", ""
    // and "b".
    answers.push_back(EncodeReplyText(input.substr(start, bar - start)));
    if (bar == std::string::npos) return answers;
    start = bar + 1;
  }
}

void FuzzFailure(const char* what) {
  std::fprintf(stderr, "fuzz target: %s\n", what);
  std::abort();
}
