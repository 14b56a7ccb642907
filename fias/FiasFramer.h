// Cuts the byte stream of the PMS link into records: each between STX and
// ETX, however the reads split or join them. Bytes outside a frame are
// skipped, a record longer than the limit is dropped whole, and a new STX
// before the ETX drops the unfinished record; each of these is reported as
// a drop (what, how many bytes, the record id when it had one) for the
// link to tally, and the stream goes on with the next STX.
// Thread contract: one framer per connection, used by its reading thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr size_t kMaxFiasRecordBytes = 8 * 1024;

enum class TFramerDropKind {
  Outside,     // bytes outside STX/ETX
  Unfinished,  // a record cut short by the next STX
  Oversized,   // a record of more than the limit
};

struct TFramerDrop {
  TFramerDropKind Kind;
  size_t Bytes;    // how many were dropped
  std::string Id;  // the record's first two bytes when printable ASCII
};

struct TFramerOutput {
  std::vector<std::string> Records;  // the bytes between STX and ETX
  std::vector<TFramerDrop> Drops;    // what was dropped, in order
};

class TFiasFramer {
 public:
  explicit TFiasFramer(size_t maxRecordBytes = kMaxFiasRecordBytes)
      : FMaxRecordBytes(maxRecordBytes) {}

  size_t MaxRecordBytes() const { return FMaxRecordBytes; }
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
  std::string FOversizeId;  // its record id, kept when its bytes go
};

// The first two bytes of a record body when both are printable ASCII (a
// record id, or what stands in its place), otherwise empty.
std::string FiasRecordIdOf(const std::string& body);
