// The administrator password check behind the prompt, without the window:
// a wrong entry makes the next one wait longer (1, 2, 4 ... up to 30 s;
// counted across prompts for the whole process, reset by a right entry)
// and is logged, never with the text typed. A right entry against a
// password that Option.ini still holds in the clear (an older
// installation's form) stores its Argon2id hash in its place.
// Safe from any thread: the lock that guards the count is declared beside it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/Mutex.h"

class TPasswordGate {
 public:
  using TClock = std::chrono::steady_clock;
  using TNow = std::function<TClock::time_point()>;
  using TSleep = std::function<void(TClock::duration)>;

  // The clock and the wait, replaceable in tests; none: the real ones.
  explicit TPasswordGate(TNow now = nullptr, TSleep sleep = nullptr);

  // Waits out what is left of the delay earned by earlier wrong entries,
  // then checks the (already trimmed) entry against SysOption's password.
  bool Check(const std::string& entry);
  // How long the next entry would wait now (zero when it would not).
  TClock::duration PendingDelay() const;
  int FailuresInARow() const;
  // Puts in another clock and wait (none: the real ones) and forgets the
  // wrong entries so far; for tests that share the process-wide gate.
  void Restart(TNow now, TSleep sleep);

 private:
  void MigratePlainPassword(const std::string& entry);

  mutable TMutex FLock;
  TNow FNow GUARDED_BY(FLock);
  TSleep FSleep GUARDED_BY(FLock);
  int FFailures GUARDED_BY(FLock) = 0;
  TClock::time_point FNextEntryAt GUARDED_BY(FLock) = {};
};

// The delay after that many wrong entries in a row: 0, 1, 2, 4 ... 30 s.
std::chrono::seconds DelayAfterFailures(int failures);

// The prompt's gate, one for the process.
TPasswordGate& AdminPasswordGate();

// Empty when the stored value is fit for use (a valid Argon2id string, or a
// plain password of printable characters), else what is wrong with it, for
// the start-up log. The value itself is never part of the text.
std::string StoredPasswordProblem(const std::string& stored);
