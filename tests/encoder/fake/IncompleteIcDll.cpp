// A libICDLL.so that exports only OpenPort: the binding must refuse it and
// name the first function it lacks.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) uint8_t OpenPort(int32_t) {
  return 0;
}
