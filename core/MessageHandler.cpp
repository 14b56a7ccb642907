#include "core/MessageHandler.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

// Registration normally happens before the listener starts, but connection
// threads read the table, so it is guarded all the same.
std::mutex RegistryLock;  // guards Registry()

std::map<int, THandlerFactory>& Registry() {
  static std::map<int, THandlerFactory> factories;
  return factories;
}

}  // namespace

void RegisterHandlerClass(int kind, THandlerFactory factory) {
  std::lock_guard<std::mutex> guard(RegistryLock);
  Registry()[kind] = std::move(factory);
}

std::unique_ptr<TMessageHandler> CreateHandlerFor(int kind, TInfoMemo* memo) {
  THandlerFactory factory;
  {
    std::lock_guard<std::mutex> guard(RegistryLock);
    auto found = Registry().find(kind);
    if (found == Registry().end() || !found->second) return nullptr;
    factory = found->second;
  }
  // Built outside the lock: a handler's constructor may take its own locks.
  return factory(memo);
}
