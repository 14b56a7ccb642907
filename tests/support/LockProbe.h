// Whether a mutex is held by anyone, asked from another thread so that the
// caller's own hold counts too.
#pragma once

#include <future>

template <typename TLockable>
bool HeldByAnyone(TLockable& lock) {
  return std::async(std::launch::async, [&lock] {
           if (!lock.try_lock()) return true;
           lock.unlock();
           return false;
         }).get();
}
