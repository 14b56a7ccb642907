// The wait before trying again after a failure: the first wait, then
// doubled after each further failure in a row, up to the longest; a success
// starts it afresh. One rule for every retry of lockbridge (the FIAS
// gateway's reconnects, the shared store's replay, the administrator
// password's delays), so that none hammers what failed and none waits
// longer than the longest.
// Thread contract: a plain value; its owner guards it (or keeps it on one
// thread).
#pragma once

#include <chrono>

class TBackoff {
 public:
  using TWait = std::chrono::milliseconds;

  explicit TBackoff(TWait first = std::chrono::seconds(1),
                    TWait longest = std::chrono::seconds(30));

  // Counts one more failure and returns the wait before the next try:
  // first, 2 x first, 4 x first ... longest.
  TWait Next();
  // After a success: the next failure waits the first wait again.
  void Reset() { FFailures = 0; }
  int Failures() const { return FFailures; }
  // The wait after that many failures in a row: none for 0 or less, else
  // first x 2^(failures-1), at most longest.
  TWait After(int failures) const;

 private:
  TWait FFirst;
  TWait FLongest;
  int FFailures = 0;
};
