// A member card interface build as an integrator writes one: a device of
// its own and RunServer. Its device writes every card and reads back the
// same card, whose number carries punctuation the reply filters out.
#include "app/ServerEntry.h"
#include "tests/support/TestMemberDevice.h"

int main(int argc, char** argv) {
  TTestMemberDevice device;
  device.CardNo = "8800-AB 12";
  device.Password = "pw";
  device.ExpireDate = "2027-12-31";
  device.GuestName = "李四 & 王五";
  device.Score = "120";
  return RunServer(argc, argv, device);
}
