/*
 * A state machine fed one byte at a time, its state kept between Feed calls, so a record may span
 * several reads. Records and drops are appended to the caller's output; skipped bytes are counted
 * and reported in batches.
 */
#include "fias/FiasFramer.h"

#include "fias/FiasRecord.h"

std::string FiasRecordIdOf(const std::string& body) {
  if (body.size() < 2) return "";
  for (size_t i = 0; i < 2; ++i)
    if (body[i] < 0x20 || body[i] > 0x7E) return "";
  return body.substr(0, 2);
}

void TFiasFramer::Reset() {
  FState = TState::Outside;
  FRecord.clear();
  FSkipped = 0;
  FOversize = 0;
  FOversizeId.clear();
}

void TFiasFramer::ReportSkipped(TFramerOutput& out) {
  if (FSkipped == 0) return;
  out.Drops.push_back({TFramerDropKind::Outside, FSkipped, ""});
  FSkipped = 0;
}

void TFiasFramer::Feed(const char* bytes, size_t size, TFramerOutput& out) {
  for (size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    // STX is tested before the state, so it starts a new record even inside one.
    if (c == kStx) {
      if (FState == TState::Inside)
        out.Drops.push_back({TFramerDropKind::Unfinished, FRecord.size(),
                             FiasRecordIdOf(FRecord)});
      if (FState == TState::Oversized)
        out.Drops.push_back(
            {TFramerDropKind::Oversized, FOversize, FOversizeId});
      ReportSkipped(out);
      FRecord.clear();
      FOversize = 0;
      FState = TState::Inside;
      continue;
    }
    switch (FState) {
      case TState::Outside:
        // Junk is reported now and then, not only at the next STX, so a
        // peer that never frames still shows up in the log.
        if (++FSkipped >= FMaxRecordBytes) ReportSkipped(out);
        break;
      case TState::Inside:
        // Tested before the limit, so a record of exactly FMaxRecordBytes still passes.
        if (c == kEtx) {
          out.Records.push_back(std::move(FRecord));
          FRecord.clear();
          FState = TState::Outside;
        } else if (FRecord.size() >= FMaxRecordBytes) {
          // The byte in hand is counted though never stored: with the limit at 8192, the 8193rd
          // byte gives 8193.
          FOversize = FRecord.size() + 1;
          FOversizeId = FiasRecordIdOf(FRecord);
          FRecord.clear();
          // clear alone may keep the capacity.
          FRecord.shrink_to_fit();
          FState = TState::Oversized;
        } else {
          FRecord += c;
        }
        break;
      case TState::Oversized:
        if (c == kEtx) {
          out.Drops.push_back(
              {TFramerDropKind::Oversized, FOversize, FOversizeId});
          FOversize = 0;
          FState = TState::Outside;
        } else {
          ++FOversize;
        }
        break;
    }
  }
}
