#include "fuzz/FuzzEntry.h"

#include <cstdio>
#include <cstdlib>

void FuzzFailure(const char* what) {
  std::fprintf(stderr, "fuzz target: %s\n", what);
  std::abort();
}
