// What the PMS sent that the gateway cannot use (records of an unknown
// type, records without a record id, records over the size limit or cut
// short, bytes outside a frame) is logged as a summary, never as it came:
// for each kind and record type, how many, their bytes in all and the
// longest. The first of a spell is told at once, the rest at most once an
// interval (TEventTally), so a PMS flooding the link with junk costs a few
// lines a minute whatever it sends. At most maxTracked kinds and types are
// told apart at a time; beyond that a kind's new types are counted together
// as "other types", so the table and the lines stay bounded too.
// Thread contract: one tally per link, used by the link's reading thread
// only (no lock).
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/EventTally.h"

class TRecordDropTally {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TRecordDropTally(
      TClock::duration interval = std::chrono::minutes(1),
      std::size_t maxTracked = 16);

  // Counts one drop of bytes: what was done ("ignored unknown records"),
  // and the record type (a record id; empty when there is none). Returns
  // the line to log now, or empty while the report must wait.
  std::string Note(const std::string& what, const std::string& type,
                   std::size_t bytes, TClock::time_point now);
  // The lines of what was held back and is due at now.
  std::vector<std::string> TakeDue(TClock::time_point now);
  // The lines of everything held back, due or not (when the link ends).
  std::vector<std::string> TakeAll(TClock::time_point now);
  bool HasHeldBack() const;

 private:
  struct TEntry {
    explicit TEntry(TClock::duration interval) : Tally(interval) {}
    TEventTally Tally;
    std::size_t Bytes = 0;    // of the drops not yet told
    std::size_t Longest = 0;  // of the drops not yet told
    TClock::time_point LastNoted{};
  };
  using TKey = std::pair<std::string, std::string>;  // what, type

  // Forgets the entries that have nothing to tell and were quiet for an
  // interval: they would be told at once again anyway.
  void ForgetQuiet(TClock::time_point now);
  static std::string Line(const TKey& key, TEntry& entry, std::size_t count);

  TClock::duration FInterval;
  std::size_t FMaxTracked;
  std::map<TKey, TEntry> FEntries;
};
