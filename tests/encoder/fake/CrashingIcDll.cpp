// A libICDLL.so that crashes whatever process loads it, before the loader
// returns: the encoder host dies at once on every start.
#include <signal.h>

namespace {

__attribute__((constructor)) void CrashOnLoad() {
  signal(SIGSEGV, SIG_DFL);
  raise(SIGSEGV);
}

}  // namespace
