// Whom the listener of an interface kind admits, as start-up says it: the
// line for the log, whether it is a warning, or an error when the site's
// AllowedPeers cannot stand.
#pragma once

#include <string>

struct TAdmission {
  std::string Line;      // for the log
  bool Warning = false;  // the operator should act: said on standard error too
};

// What start-up says of the kind's AllowedPeers text. Throws EConfigError
// when the text is malformed, and when it is empty for the police kind:
// that build hands out the current guest's identity, so it is served only
// to the addresses the site names. The door lock and member builds admit
// everyone then, with a warning that says what that means. A list of this
// machine's loopback addresses alone (what the package installs) warns
// too: a PMS on another host is refused until the site adds it.
TAdmission AdmissionOf(int kind, const std::string& allowedPeers);
