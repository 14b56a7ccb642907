#include "fias/PmsLink.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/Backoff.h"
#include "base/DateTime.h"
#include "base/LogFile.h"
#include "net/SocketIo.h"
#include "fias/CodePage.h"
#include "fias/FiasFramer.h"
#include "fias/KeyRecordHandler.h"
#include "metrics/GatewayMetrics.h"

namespace {

using TClock = std::chrono::steady_clock;

// What one read of the link takes at the most (the framer joins records
// across reads).
constexpr std::size_t kLinkReadBytes = 4096;

// A dead PMS host (cable pulled) shows up within about two minutes rather
// than never, since the gateway may have nothing to send for hours.
void KeepAlive(int fd) {
  int on = 1, idle = 60, interval = 10, count = 6;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

TFiasRecord Stamped(const char* id) {
  const TDateTime now = Now();
  TFiasRecord record(id);
  record.Add("DA", FormatDateTime("yymmdd", now))
      .Add("TI", FormatDateTime("hhnnss", now));
  return record;
}

// What the framer dropped, as the log's summary names it.
std::string DropText(TFramerDropKind kind, size_t maxRecordBytes) {
  switch (kind) {
    case TFramerDropKind::Outside:
      return "skipped bytes outside STX/ETX";
    case TFramerDropKind::Unfinished:
      return "dropped unfinished records (STX before their ETX)";
    case TFramerDropKind::Oversized:
      break;
  }
  return "dropped records of more than " + std::to_string(maxRecordBytes) +
         " bytes";
}

// A record of a served type is logged as it came, but no more of it than
// a key record ever needs: a PMS padding its records cannot make each line
// kMaxFiasRecordBytes long. Cut at a character's start.
std::string LoggedRecordText(const std::string& text) {
  constexpr size_t kLoggedBytes = 512;
  if (text.size() <= kLoggedBytes) return text;
  size_t cut = kLoggedBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return text.substr(0, cut) + "... (" + std::to_string(text.size()) +
         " bytes)";
}

TFiasRecord LinkRecord(const char* recordId, const char* fieldIds) {
  TFiasRecord record("LR");
  record.Add("RI", recordId).Add("FL", fieldIds);
  return record;
}

}  // namespace

const std::vector<std::pair<const char*, const char*>>& LinkRecords() {
  static const std::vector<std::pair<const char*, const char*>> records = {
      {"KR", "RNKTKCWSGDDTG#GNDATI"},
      {"KD", "RNKCWSG#DATI"},
      {"KZ", "KCWSG#DATIRNASCT"},
      {"KA", "ASCTKCWSG#DATI"},
  };
  return records;
}

TPmsLink::TPmsLink(const TFiasSettings& settings, const TCodePage& codePage,
                   TLinkTimings timings)
    : FSettings(settings), FCodePage(codePage), FTimings(timings) {}

TPmsLink::~TPmsLink() { CloseConnection(); }

bool TPmsLink::WaitForStop(int stopFd, int ms) {
  return WaitFor(stopFd, POLLIN,
                 TIoClock::now() + std::chrono::milliseconds(ms)) ==
         TWaitEnd::Ready;
}

void TPmsLink::Run(int stopFd) {
  RunUntilStopped(stopFd);
  for (const std::string& line : FDrops.TakeAll(TClock::now())) WriteLog(line);
}

void TPmsLink::RunUntilStopped(int stopFd) {
  TBackoff backoff;  // after a failed or lost connection: 1 s, up to 30 s
  for (;;) {
    const int fd = Connect(stopFd);
    if (fd >= 0) {
      bool stopped = false;
      if (Serve(fd, stopFd, stopped)) backoff.Reset();
      if (stopped) return;
      NoteLinkUp(false);
      CloseConnection();
    }
    const int waitMs = static_cast<int>(backoff.Next().count());
    WriteLog("FIAS link: connecting again in " + std::to_string(waitMs) +
             " ms");
    if (WaitForStop(stopFd, waitMs)) return;
    LogDueDrops();
  }
}

int TPmsLink::Connect(int stopFd) {
  const std::string where =
      FSettings.PmsHost + ":" + std::to_string(FSettings.PmsPort);
  const TConnected connected = ConnectToHost(
      FSettings.PmsHost, FSettings.PmsPort,
      TIoClock::now() + std::chrono::milliseconds(FTimings.ConnectMs), stopFd);
  if (!connected.ResolveError.empty()) {
    WriteLog("FIAS link: cannot resolve " + FSettings.PmsHost + ": " +
             connected.ResolveError);
    return -1;
  }
  if (connected.Fd < 0) {
    WriteLog("FIAS link: cannot connect to " + where + ": " +
             std::strerror(connected.Error));
    return -1;
  }
  const int fd = connected.Fd;
  KeepAlive(fd);
  {
    TMutexLock guard(FSendLock);
    FFd = fd;
  }
  WriteLog("FIAS link: connected to " + where);
  return fd;
}

bool TPmsLink::Serve(int fd, int stopFd, bool& stopped) {
  TFiasFramer framer;
  bool linkAlive = false, heardAnything = false, startedOurselves = false;
  const TIoDeadline startAt =
      TIoClock::now() + std::chrono::milliseconds(FTimings.SilenceBeforeStartMs);
  std::string received;
  for (;;) {
    LogDueDrops();
    const bool waitingToStart = !heardAnything && !startedOurselves;
    if (waitingToStart && TClock::now() >= startAt) {
      WriteLog("FIAS link: nothing from the PMS for " +
               std::to_string(FTimings.SilenceBeforeStartMs) +
               " ms: starting the link");
      SendLinkDescription();
      startedOurselves = true;
      continue;
    }
    TIoDeadline until = waitingToStart ? startAt : kNoDeadline;
    // Drops held back are told once their minute is over, even when the
    // PMS has gone quiet.
    if (FDrops.HasHeldBack())
      until = std::min(until, TIoClock::now() + std::chrono::seconds(1));
    received.clear();
    const TReadResult read =
        ReadOnce(fd, received, kUntilClosed, kLinkReadBytes, until, stopFd);
    if (read.End == TReadEnd::Stopped) {
      stopped = true;
      return linkAlive;
    }
    if (read.End == TReadEnd::TimedOut) continue;
    if (read.End == TReadEnd::Closed) {
      WriteLog("FIAS link: the PMS closed the connection");
      return linkAlive;
    }
    if (read.End == TReadEnd::Failed) {
      WriteLog(std::string("FIAS link: connection lost: ") +
               std::strerror(read.Error));
      return linkAlive;
    }
    heardAnything = true;
    TFramerOutput out;
    framer.Feed(received.data(), received.size(), out);
    for (const TFramerDrop& drop : out.Drops)
      NoteDrop(DropText(drop.Kind, framer.MaxRecordBytes()), drop.Id,
               drop.Bytes);
    bool ended = false;
    for (const std::string& body : out.Records) {
      HandleRecord(body, linkAlive, ended);
      if (ended) return linkAlive;
    }
  }
}

void TPmsLink::HandleRecord(const std::string& body, bool& linkAlive,
                            bool& ended) {
  // Decoded here, once: what lies behind sees UTF-8 only.
  const auto record = DecodeFiasRecord(body, FCodePage);
  if (!record) {
    NoteDrop("ignored records without a record id", "", body.size());
    return;
  }
  const bool keyRecord = TKeyRecordHandler::IsKeyRecord(record->Id);
  if (!keyRecord && record->Id != "LS" && record->Id != "LA" &&
      record->Id != "LE") {
    // Not logged as it came: its type and size say what the PMS sent.
    NoteDrop("ignored unknown records", record->Id, body.size());
    return;
  }
  WriteLog("FIAS in:  " + LoggedRecordText(FormatFiasRecord(*record, false)));
  if (record->Id == "LS") {
    WriteLog("FIAS link: link start from the PMS");
    linkAlive = false;
    NoteLinkUp(false);
    SendLinkDescription();
  } else if (record->Id == "LA") {
    if (!linkAlive) WriteLog("FIAS link: link alive");
    linkAlive = true;
    NoteLinkUp(true);
  } else if (record->Id == "LE") {
    WriteLog("FIAS link: the PMS ended the link");
    ended = true;
  } else if (FDispatch) {
    FDispatch(*record);
  }
}

void TPmsLink::NoteDrop(const std::string& what, const std::string& type,
                        size_t bytes) {
  const std::string line = FDrops.Note(what, type, bytes, TClock::now());
  if (!line.empty()) WriteLog(line);
}

void TPmsLink::LogDueDrops() {
  for (const std::string& line : FDrops.TakeDue(TClock::now())) WriteLog(line);
}

void TPmsLink::SendLinkDescription() {
  TFiasRecord description = Stamped("LD");
  description.Add("V#", FSettings.LinkVersion).Add("IF", "DL");
  Send(description);
  // Only what is served: no KM (room moves are refused), no K# for KR (one
  // key a record, as the FIAS key link recommends).
  for (const auto& [recordId, fieldIds] : LinkRecords())
    Send(LinkRecord(recordId, fieldIds));
  Send(Stamped("LA"));
}

bool TPmsLink::Send(const TFiasRecord& record) {
  // Encoded here, once; the log has the UTF-8 text.
  const std::string bytes = FrameFiasRecord(EncodeFiasRecord(record, FCodePage));
  const std::string text = FormatFiasRecord(record, false);
  TMutexLock guard(FSendLock);
  if (FFd < 0) {
    WriteLog("FIAS out dropped (no link): " + text);
    return false;
  }
  if (WriteAll(FFd, bytes,
               TIoClock::now() + std::chrono::milliseconds(FTimings.SendMs)) !=
      0) {
    // The PMS takes nothing: give the connection up, Run connects again.
    WriteLog("FIAS out failed, connection shut: " + text);
    shutdown(FFd, SHUT_RDWR);
    return false;
  }
  WriteLog("FIAS out: " + text);
  return true;
}

void TPmsLink::End() {
  Send(Stamped("LE"));
  CloseConnection();
}

void TPmsLink::CloseConnection() {
  TMutexLock guard(FSendLock);
  if (FFd >= 0) {
    close(FFd);
    FFd = -1;
    WriteLog("FIAS link: connection closed");
  }
}
