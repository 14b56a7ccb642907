// For integrators: the police provider contract. Another build supplies the
// provider and installs it in PoliceProvider; this program never creates one.
#pragma once

#include <optional>
#include <string>

#include "base/Mutex.h"

class TGuest;

class TBasePolice {
 public:
  virtual ~TBasePolice() = default;

  // The provider's own options dialog; main thread only.
  virtual void ShowOptionForm() = 0;
  // The current guest, or null. The record stays the provider's: callers
  // never free it and use it only until they have built their text.
  virtual TGuest* GetGuest() = 0;
};

// Serialises every call into PoliceProvider and the use of the record it
// returns, process-wide: connection threads and the main window's actions
// alike. The provider itself holds no lock, and its calls must not take
// this one again (it is not recursive).
extern TMutex PoliceProviderLock;

// The installed provider, or null (always null in lockbridge). Not owning:
// whoever installs it keeps it alive and clears the reference before
// freeing it, both under PoliceProviderLock.
extern TBasePolice* PoliceProvider GUARDED_BY(PoliceProviderLock)
    PT_GUARDED_BY(PoliceProviderLock);

// GuestToXml of the installed provider's current guest, taken and built
// under PoliceProviderLock: nothing when no provider is installed, empty
// text when it has no current guest. Throws what GetGuest or GuestToXml
// throws. The handler's reply and the main window's Test action both read
// the guest this way.
std::optional<std::string> CurrentGuestXml();
