// Cuts the byte stream of the PMS link into records: each between STX and
// ETX, however the reads split or join them. Bytes outside a frame are
// skipped, a record longer than the limit is dropped whole, and a new STX
// before the ETX drops the unfinished record; each of these is reported as
// a notice for the log, and the stream goes on with the next STX.
// Thread contract: one framer per connection, used by its reading thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kMaxFiasRecordBytes = 8 * 1024;

struct TFramerOutput {
  std::vector<std::string> Records;  // the bytes between STX and ETX
  std::vector<std::string> Notices;  // what was dropped, for the log
};

class TFiasFramer {
 public:
  explicit TFiasFramer(size_t maxRecordBytes = kMaxFiasRecordBytes)
      : FMaxRecordBytes(maxRecordBytes) {}

  void Feed(const char* bytes, size_t size, TFramerOutput& out);
  // Forgets a record in progress (a new connection starts afresh).
  void Reset();

 private:
  void ReportSkipped(TFramerOutput& out);

  enum class TState { Outside, Inside, Oversized };
  size_t FMaxRecordBytes;
  TState FState = TState::Outside;
  std::string FRecord;
  size_t FSkipped = 0;    // bytes skipped outside a frame, not yet reported
  size_t FOversize = 0;   // bytes of the record being dropped
};
