/*
 * Defines the shared provider pointer with its lock, and builds the current guest's XML while
 * holding it.
 */
#include "police/BasePolice.h"

#include "police/Guest.h"

TBasePolice* PoliceProvider = nullptr;
TMutex PoliceProviderLock;

std::optional<std::string> CurrentGuestXml() {
  TMutexLock lock(PoliceProviderLock);
  if (!PoliceProvider) return std::nullopt;
  const TGuest* guest = PoliceProvider->GetGuest();
  return guest ? GuestToXml(*guest) : std::string();
}
