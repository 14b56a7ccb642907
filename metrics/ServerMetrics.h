// The door lock server's metrics, by the names the monitoring sees
// (lockbridge_ prefix, seconds), and the one-line calls with which the
// card path, the encoder and the store count into them. Each call costs a
// brief lookup and an atomic add: never a wait for a scrape.
// Thread contract: any thread. The metrics are registered in
// ProcessMetrics at the first call of any function here (the program calls
// RegisterServerMetrics before it serves, so that all of them show from
// the first scrape).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

using TMetricsClock = std::chrono::steady_clock;

void RegisterServerMetrics();

// A request of the PMS, by its type (IssueCard, ReadCard, EraseCard, any
// other counts as "other") and the result code of its reply ("none" when
// it got none), with the time from its arrival at the handler to its end.
void NoteRequest(const std::string& type, const std::string& resultCode,
                 TMetricsClock::duration took);

// A call of the encoder library, by the library's name of the function,
// and whether it answered 0 (done) or anything else.
void NoteEncoderCall(const std::string& operation, bool done,
                     TMetricsClock::duration took);

// The encoder host died or hung and a new one is being started.
void NoteEncoderHostRestart();

// What became of one write to the store: written to the database, kept in
// the spool, written from the spool later, set aside from the spool as
// refused, refused by the database (the log says why), or lost: taken by
// neither the database nor the spool, and written whole to standard error.
enum class TStoreWrite { Written, Spooled, Replayed, SetAside, Failed, Lost };
void NoteStoreWrite(TStoreWrite outcome);

// The shared store's spool: writes waiting in it, and whether the breaker
// is open (the database is away and requests no longer try it).
void NoteSpool(std::size_t waiting, bool breakerOpen);
