#include "net/MessageHandler.h"

#include <map>
#include <utility>

#include "base/Mutex.h"

namespace {

// Registration normally happens before the listener starts, but connection
// threads read the table, so it is guarded all the same.
TMutex RegistryLock;

std::map<int, THandlerFactory>& Registry() REQUIRES(RegistryLock) {
  static std::map<int, THandlerFactory> factories;
  return factories;
}

}  // namespace

void RegisterHandlerClass(int kind, THandlerFactory factory) {
  TMutexLock guard(RegistryLock);
  Registry()[kind] = std::move(factory);
}

std::unique_ptr<TMessageHandler> CreateHandlerFor(int kind, TInfoMemo* memo) {
  THandlerFactory factory;
  {
    TMutexLock guard(RegistryLock);
    auto found = Registry().find(kind);
    if (found == Registry().end() || !found->second) return nullptr;
    factory = found->second;
  }
  // Built outside the lock: a handler's constructor may take its own locks.
  return factory(memo);
}
