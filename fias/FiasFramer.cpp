#include "fias/FiasFramer.h"

#include "fias/FiasRecord.h"

void TFiasFramer::Reset() {
  FState = TState::Outside;
  FRecord.clear();
  FSkipped = 0;
  FOversize = 0;
}

void TFiasFramer::ReportSkipped(TFramerOutput& out) {
  if (FSkipped == 0) return;
  out.Notices.push_back("skipped " + std::to_string(FSkipped) +
                        " byte(s) outside STX/ETX");
  FSkipped = 0;
}

void TFiasFramer::Feed(const char* bytes, size_t size, TFramerOutput& out) {
  for (size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (c == kStx) {
      if (FState == TState::Inside)
        out.Notices.push_back("dropped an unfinished record of " +
                              std::to_string(FRecord.size()) +
                              " byte(s): STX before its ETX");
      if (FState == TState::Oversized)
        out.Notices.push_back("dropped a record of more than " +
                              std::to_string(FMaxRecordBytes) + " bytes (" +
                              std::to_string(FOversize) +
                              " bytes, no ETX before the next STX)");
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
        if (c == kEtx) {
          out.Records.push_back(std::move(FRecord));
          FRecord.clear();
          FState = TState::Outside;
        } else if (FRecord.size() >= FMaxRecordBytes) {
          FOversize = FRecord.size() + 1;
          FRecord.clear();
          FRecord.shrink_to_fit();
          FState = TState::Oversized;
        } else {
          FRecord += c;
        }
        break;
      case TState::Oversized:
        if (c == kEtx) {
          out.Notices.push_back("dropped a record of more than " +
                                std::to_string(FMaxRecordBytes) + " bytes (" +
                                std::to_string(FOversize) + " bytes)");
          FOversize = 0;
          FState = TState::Outside;
        } else {
          ++FOversize;
        }
        break;
    }
  }
}
