// Whom the listener of an interface kind admits, as start-up says it: the
// line for the log, or an error when the site's AllowedPeers cannot stand.
#pragma once

#include <string>

// The start-up log line for the kind's AllowedPeers text. Throws
// EConfigError when the text is malformed, and when it is empty for the
// police kind: that build hands out the current guest's identity, so it is
// served only to the addresses the site names. The door lock and member
// builds admit everyone then, with a warning that says what that means.
std::string AdmissionLine(int kind, const std::string& allowedPeers);
