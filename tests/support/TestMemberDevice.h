// A member card device for the tests and the test member server: records
// every call with its arguments, answers with Result, hands out the texts it
// is given (a slot left unset stays null), can fail, and notes whether each
// call came under MemberCardDeviceLock.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "member/BaseMember.h"
#include "tests/support/LockProbe.h"

class TTestMemberDevice : public TBaseMember {
 public:
  struct TWrite {
    std::string CardNo, Text2, Text3, Text4;
    int Channel;
  };
  struct TRead {
    bool Flag;
    int Channel;
  };

  bool Result = true;
  bool Throws = false;
  // What ReadCardData hands out; nothing leaves the slot null.
  std::optional<std::string> CardNo, Password, ExpireDate, GuestName, Score;

  std::vector<TWrite> Writes;
  std::vector<TRead> Reads;
  int OpenPorts = 0, ClosePorts = 0, Beeps = 0, OptionForms = 0;
  int CallsWithoutLock = 0;

  void ShowOptionForm() override {
    Count();
    ++OptionForms;
  }
  bool OpenPort() override {
    Count();
    ++OpenPorts;
    return true;
  }
  bool ClosePort() override {
    Count();
    ++ClosePorts;
    return true;
  }
  void Beep() override {
    Count();
    ++Beeps;
  }

  bool WriteCardData(std::string cardNo, std::string text2, std::string text3,
                     std::string text4, int channel) override {
    Count();
    Writes.push_back({cardNo, text2, text3, text4, channel});
    if (Throws) throw std::runtime_error("card writer jammed");
    return Result;
  }

  bool ReadCardData(bool flag, const char*& cardNo, const char*& password,
                    const char*& expireDate, const char*& guestName,
                    const char*& score, int channel) override {
    Count();
    Reads.push_back({flag, channel});
    if (Throws) throw std::runtime_error("card reader jammed");
    cardNo = Slot(CardNo);
    password = Slot(Password);
    expireDate = Slot(ExpireDate);
    guestName = Slot(GuestName);
    score = Slot(Score);
    return Result;
  }

 private:
  static const char* Slot(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
  }
  void Count() {
    if (!HeldByAnyone(MemberCardDeviceLock)) ++CallsWithoutLock;
  }
};
