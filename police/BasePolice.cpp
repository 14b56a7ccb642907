#include "police/BasePolice.h"

#include "police/Guest.h"

TBasePolice* PoliceProvider = nullptr;
std::mutex PoliceProviderLock;

std::optional<std::string> CurrentGuestXml() {
  std::lock_guard<std::mutex> lock(PoliceProviderLock);
  if (!PoliceProvider) return std::nullopt;
  const TGuest* guest = PoliceProvider->GetGuest();
  return guest ? GuestToXml(*guest) : std::string();
}
