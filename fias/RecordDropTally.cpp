/*
 * Keeps running figures for dropped input, one entry for each pair of what was done and record
 * type. Note adds a drop to its entry and asks that entry's event tally whether to report now;
 * what is held back comes out later through TakeDue, or through TakeAll at the end. All three
 * build their text in Line, which also clears the entry's byte figures.
 */
#include "fias/RecordDropTally.h"

namespace {

const char kOtherTypes[] = "other types";

}  // namespace

TRecordDropTally::TRecordDropTally(TClock::duration interval,
                                   std::size_t maxTracked)
    : FInterval(interval), FMaxTracked(maxTracked) {}

std::string TRecordDropTally::Note(const std::string& what,
                                   const std::string& type, std::size_t bytes,
                                   TClock::time_point now) {
  TKey key{what, type};
  // A pair already in the table keeps its own entry even when the table is full; a new one must
  // find room. The "other types" entries come on top of FMaxTracked, at most one for each kind.
  if (FEntries.find(key) == FEntries.end() && FEntries.size() >= FMaxTracked) {
    ForgetQuiet(now);
    // Still full: a PMS cycling through record ids gets one line a kind.
    if (FEntries.size() >= FMaxTracked) key.second = kOtherTypes;
  }
  TEntry& entry = FEntries.try_emplace(key, FInterval).first->second;
  // Added before the tally is asked, so a line returned now includes this drop.
  entry.Bytes += bytes;
  if (bytes > entry.Longest) entry.Longest = bytes;
  entry.LastNoted = now;
  const std::size_t count = entry.Tally.Record(now);
  return count == 0 ? std::string() : Line(key, entry, count);
}

std::vector<std::string> TRecordDropTally::TakeDue(TClock::time_point now) {
  std::vector<std::string> lines;
  for (auto& [key, entry] : FEntries)
    if (const std::size_t count = entry.Tally.TakeDue(now))
      lines.push_back(Line(key, entry, count));
  return lines;
}

std::vector<std::string> TRecordDropTally::TakeAll(TClock::time_point now) {
  // A whole interval on: every report is due then.
  return TakeDue(now + FInterval);
}

bool TRecordDropTally::HasHeldBack() const {
  for (const auto& [key, entry] : FEntries)
    if (entry.Tally.HasHeldBack()) return true;
  return false;
}

void TRecordDropTally::ForgetQuiet(TClock::time_point now) {
  for (auto it = FEntries.begin(); it != FEntries.end();) {
    const TEntry& entry = it->second;
    if (!entry.Tally.HasHeldBack() && now - entry.LastNoted >= FInterval)
      it = FEntries.erase(it);
    else
      ++it;
  }
}

std::string TRecordDropTally::Line(const TKey& key, TEntry& entry,
                                   std::size_t count) {
  std::string line = "FIAS link: " + key.first;
  if (!key.second.empty()) line += " of type " + key.second;
  line += ": " + std::to_string(count) + " time(s), " +
          std::to_string(entry.Bytes) + " byte(s), the longest " +
          std::to_string(entry.Longest);
  // The next line then covers the drops after this one only.
  entry.Bytes = 0;
  entry.Longest = 0;
  return line;
}
