/*
 * Passes card reads and writes to the installed device, holding one process-wide lock for the
 * whole call. A read also copies the device's texts before the lock is released, so callers get
 * strings of their own.
 */
#include "member/BaseMember.h"

TBaseMember* MemberCardDevice = nullptr;
TMutex MemberCardDeviceLock;

namespace {

// Building a std::string from a null pointer is undefined, so a slot the device left null becomes
// empty text.
std::string CopyDeviceText(const char* text) {
  return text ? std::string(text) : std::string();
}

}  // namespace

int ChannelForCardType(const std::string& cardTypeText) {
  return cardTypeText == "酒店会员卡" ? kHotelMemberCardChannel
                                      : kAllianceCardChannel;
}

TMemberCardData ReadMemberCardData(bool flag, int channel) {
  TMemberCardData data;
  TMutexLock lock(MemberCardDeviceLock);
  if (!MemberCardDevice) return data;
  const char *cardNo = nullptr, *password = nullptr, *expireDate = nullptr,
             *guestName = nullptr, *score = nullptr;
  // The slots are copied whatever this returns, so callers must check Read before using the texts.
  data.Read = MemberCardDevice->ReadCardData(flag, cardNo, password, expireDate,
                                             guestName, score, channel);
  // The texts are the device's and may change with its next call: copied
  // now, while no other call can come between.
  data.CardNo = CopyDeviceText(cardNo);
  data.Password = CopyDeviceText(password);
  data.ExpireDate = CopyDeviceText(expireDate);
  data.GuestName = CopyDeviceText(guestName);
  data.Score = CopyDeviceText(score);
  return data;
}

bool WriteMemberCardData(const std::string& cardNo, const std::string& text2,
                         const std::string& text3, const std::string& text4,
                         int channel) {
  TMutexLock lock(MemberCardDeviceLock);
  // The null test must come first and under the lock, as the device may be removed by another
  // thread.
  return MemberCardDevice &&
         MemberCardDevice->WriteCardData(cardNo, text2, text3, text4, channel);
}
