// The FIAS gateway's metrics (lockbridge-fias), by the names the
// monitoring sees, and the one-line calls with which the link and the key
// dispatcher count into them.
// Thread contract: any thread; registered in ProcessMetrics at the first
// call (the gateway calls RegisterGatewayMetrics before it links).
#pragma once

#include <chrono>
#include <string>

void RegisterGatewayMetrics();

// The link to the PMS's interface went alive (LA) or down (LS, or the
// connection ended).
void NoteLinkUp(bool up);

// A key record answered, by its record type (KR, KD, KM, KZ) and the
// answer status (AS: OK, BY, UR, ...), with the time from its arrival to
// the answer.
void NoteKeyAnswer(const std::string& recordType, const std::string& status,
                   std::chrono::steady_clock::duration took);
