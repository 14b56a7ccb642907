/*
 * Stands in for the encoder library by filling the IcDll function table with functions that share
 * one State. IssueCard stores the text that a later ReadCard returns, unless SetNextRead has
 * scripted that read. Install must run before the driver uses the table; Reset restores State but
 * leaves the table alone.
 */
#include "fuzz/InMemoryEncoder.h"

#include <algorithm>
#include <cstring>

#include "encoder/CardText.h"
#include "encoder/IcDll.h"

namespace {

constexpr uint8_t kOk = 0;
constexpr uint8_t kNoCard = 1;

struct TEncoderState {
  std::string Card;  // the card's text; empty: blank card
  uint8_t IssueCode = kOk;
  bool ReadScripted = false;
  std::string ReadBytes;
  uint8_t ReadCode = kOk;
};

TEncoderState State;

uint8_t OpenPort(int32_t) { return kOk; }
uint8_t ClosePort() { return kOk; }
uint8_t Beep() { return kOk; }

uint8_t IssueCard(uint8_t* buffer, int32_t) {
  // A refused issue leaves the previous card text in place.
  if (State.IssueCode != kOk) return State.IssueCode;
  // The first byte is the length: 29 there takes the 29 bytes after it.
  State.Card.assign(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
  return kOk;
}

uint8_t ReadCard(uint8_t* buffer, int32_t, int32_t* number) {
  if (State.ReadScripted) {
    // A script serves one read; the next sees the card again.
    State.ReadScripted = false;
    // Bytes beyond a short script keep what the caller's buffer held.
    std::memcpy(buffer, State.ReadBytes.data(),
                std::min<std::size_t>(State.ReadBytes.size(), kCardBufferSize));
    *number = 1;
    return State.ReadCode;
  }
  if (State.Card.empty()) return kNoCard;
  TCardBuffer text;
  text.SetText(State.Card);
  std::memcpy(buffer, text.Data(), kCardBufferSize);
  *number = 1;
  return kOk;
}

uint8_t CancelCard() {
  State.Card.clear();
  return kOk;
}

}  // namespace

void TInMemoryEncoder::Install() {
  IcDll.OpenPort = OpenPort;
  IcDll.ClosePort = ClosePort;
  IcDll.Beep = Beep;
  IcDll.IssueCard = IssueCard;
  IcDll.ReadCard = ReadCard;
  IcDll.CancelCard = CancelCard;
  Reset();
}

void TInMemoryEncoder::Reset() { State = TEncoderState(); }

void TInMemoryEncoder::SetIssueCode(uint8_t code) { State.IssueCode = code; }

void TInMemoryEncoder::SetNextRead(const std::string& bufferBytes,
                                   uint8_t code) {
  State.ReadScripted = true;
  State.ReadBytes = bufferBytes;
  State.ReadCode = code;
}

const std::string& TInMemoryEncoder::CardText() { return State.Card; }
