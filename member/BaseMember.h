// For integrators: the member card device contract. Another build supplies
// the device and installs it in MemberCardDevice; this program never creates
// one.
#pragma once

#include <string>

#include "base/Mutex.h"

class TBaseMember {
 public:
  virtual ~TBaseMember() = default;

  // The device's own options dialog; main thread only.
  virtual void ShowOptionForm() = 0;
  virtual bool OpenPort() = 0;
  virtual bool ClosePort() = 0;
  virtual void Beep() = 0;
  // Writes a card; what the three further texts and the channel mean is
  // the device's business. True when the card was written.
  virtual bool WriteCardData(std::string CardNo, std::string Text2,
                             std::string Text3, std::string Text4,
                             int Channel) = 0;
  // Reads a card. Each output slot comes in null and may be set to a
  // NUL-terminated text that stays the device's: callers copy it at once,
  // before the next call into the device, and never free it. A slot left
  // null reads as empty text. True when a card was read.
  virtual bool ReadCardData(bool Flag, const char*& CardNo,
                            const char*& Password, const char*& ExpireDate,
                            const char*& GuestName, const char*& Score,
                            int Channel) = 0;
};

// Serialises every call into MemberCardDevice and the copying of the texts
// it returns, process-wide: connection threads, the test dialog and the
// main window's Options action alike. The device itself holds no lock, and
// its calls must not take this one again (it is not recursive).
extern TMutex MemberCardDeviceLock;

// The installed device, or null (always null in lockbridge). Not owning:
// whoever installs it keeps it alive and clears the reference before
// freeing it, both under MemberCardDeviceLock.
extern TBaseMember* MemberCardDevice GUARDED_BY(MemberCardDeviceLock)
    PT_GUARDED_BY(MemberCardDeviceLock);

// The channels the test dialog offers: the hotel's own member card and the
// alliance card. Requests may carry any other integer.
constexpr int kHotelMemberCardChannel = -1;
constexpr int kAllianceCardChannel = 11;

// The test dialog's card type box: exactly "酒店会员卡" is the hotel card;
// anything else, the second item or a typed text, is the alliance card.
int ChannelForCardType(const std::string& cardTypeText);

// What a read gave, copied out of the device's texts.
struct TMemberCardData {
  bool Read = false;
  std::string CardNo, Password, ExpireDate, GuestName, Score;
};

// ReadCardData on the installed device under MemberCardDeviceLock, with
// every output slot null beforehand and copied before the lock is released.
// No device: Read is false and nothing is called. Throws what the device
// throws.
TMemberCardData ReadMemberCardData(bool flag, int channel);

// WriteCardData on the installed device under MemberCardDeviceLock; false
// without a call when no device is installed. Throws what the device throws.
bool WriteMemberCardData(const std::string& cardNo, const std::string& text2,
                         const std::string& text3, const std::string& text4,
                         int channel);
