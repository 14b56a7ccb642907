/*
 * Turns a call value into the library's own spelling, so Beep gives "_beep"; a number outside the
 * enum gives "?".
 */
#include "encoder/EncoderCall.h"

const char* EncoderCallName(TEncoderCall call) {
  switch (call) {
    case TEncoderCall::OpenPort: return "OpenPort";
    case TEncoderCall::ClosePort: return "ClosePort";
    case TEncoderCall::Beep: return "_beep";
    case TEncoderCall::IssueCard: return "IssueCard";
    case TEncoderCall::ReadCard: return "ReadCard";
    case TEncoderCall::CancelCard: return "CancelCard";
  }
  return "?";
}
