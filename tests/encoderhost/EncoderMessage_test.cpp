// The messages between lockbridge and lockbridge-encoder-host: each kind
// round-trips, and anything of the wrong size or kind is refused.
#include <gtest/gtest.h>

#include <vector>

#include "encoderhost/EncoderMessage.h"

namespace {

// The round-trip tests walk this list, so a call added to TEncoderCall is covered only once it is
// added here too.
const TEncoderCall kAllCalls[] = {
    TEncoderCall::OpenPort,  TEncoderCall::ClosePort, TEncoderCall::Beep,
    TEncoderCall::IssueCard, TEncoderCall::ReadCard,  TEncoderCall::CancelCard};

// Neighbouring bytes differ, running 255, 254, 253 and so on, so a buffer that arrives shifted,
// reversed or zeroed does not compare equal.
TEncoderCardBytes SampleBuffer() {
  TEncoderCardBytes buffer{};
  for (size_t i = 0; i < buffer.size(); ++i)
    buffer[i] = static_cast<uint8_t>(255 - i);
  return buffer;
}

// These two calls carry the card buffer in both directions, request and reply. The expected sizes
// below rest on that.
bool CarriesBuffer(TEncoderCall call) {
  return call == TEncoderCall::IssueCard || call == TEncoderCall::ReadCard;
}

TEST(EncoderMessage, EveryRequestRoundTripsWithItsFixedSize) {
  for (TEncoderCall call : kAllCalls) {
    SCOPED_TRACE(EncoderCallName(call));
    TEncoderRequest request;
    request.Call = call;
    request.Argument = -2;  // a negative port travels as it is
    if (CarriesBuffer(call)) request.Buffer = SampleBuffer();
    const TEncoderBytes bytes = EncodeRequest(request);
    // One byte for the call and four for the argument make 5. The card buffer adds 256, which
    // makes 261.
    EXPECT_EQ(bytes.size(), CarriesBuffer(call) ? 261u : 5u);
    TEncoderRequest decoded;
    ASSERT_TRUE(DecodeRequest(bytes.data(), bytes.size(), decoded));
    EXPECT_EQ(decoded.Call, call);
    EXPECT_EQ(decoded.Argument, -2);
    // For calls without a buffer this compares two untouched defaults, so decoding must not put
    // anything there.
    EXPECT_EQ(decoded.Buffer, request.Buffer);
  }
}

TEST(EncoderMessage, EveryReplyRoundTripsWithItsFixedSize) {
  for (TEncoderCall call : kAllCalls) {
    SCOPED_TRACE(EncoderCallName(call));
    TEncoderReply reply;
    reply.Call = call;
    reply.Code = 7;
    // Only the reply to ReadCard has room for a number. For the other calls it keeps its default,
    // which the comparison below expects back.
    if (call == TEncoderCall::ReadCard) reply.Number = -123456789;
    if (CarriesBuffer(call)) reply.Buffer = SampleBuffer();
    const TEncoderBytes bytes = EncodeReply(reply);
    // Call and code take 2 bytes, the buffer makes it 258, and the four bytes of the number bring
    // a ReadCard reply to 262.
    const size_t expected = call == TEncoderCall::ReadCard ? 262u
                            : call == TEncoderCall::IssueCard ? 258u
                                                               : 2u;
    EXPECT_EQ(bytes.size(), expected);
    TEncoderReply decoded;
    ASSERT_TRUE(DecodeReply(bytes.data(), bytes.size(), decoded));
    EXPECT_EQ(decoded.Call, call);
    EXPECT_EQ(decoded.Code, 7);
    EXPECT_EQ(decoded.Number, reply.Number);
    EXPECT_EQ(decoded.Buffer, reply.Buffer);
  }
}

TEST(EncoderMessage, IntegersAreLittleEndian) {
  TEncoderRequest request;
  request.Call = TEncoderCall::OpenPort;
  // Four different bytes make the order visible: the lowest, 0x04, must come right after the call
  // byte 1.
  request.Argument = 0x01020304;
  EXPECT_EQ(EncodeRequest(request),
            (TEncoderBytes{1, 0x04, 0x03, 0x02, 0x01}));
}

TEST(EncoderMessage, MessagesOfTheWrongSizeOrKindAreRefused) {
  TEncoderRequest issue;
  issue.Call = TEncoderCall::IssueCard;
  // Well-formed messages are the starting point, so that the rows derived from them are wrong in
  // their length alone.
  const TEncoderBytes goodIssue = EncodeRequest(issue);
  TEncoderReply read;
  read.Call = TEncoderCall::ReadCard;
  const TEncoderBytes goodRead = EncodeReply(read);

  struct TCase {
    const char* Name;
    TEncoderBytes Bytes;
    bool IsRequest;
  };
  // The size is judged by the call in the first byte, not against a list of sizes in use. Five
  // bytes suit a beep request but not an issue, and 258 bytes suit an issue reply but not the beep
  // reply that a first byte of 3 announces.
  std::vector<TCase> cases = {
      {"empty request", {}, true},
      {"empty reply", {}, false},
      {"call 0", {0, 0, 0, 0, 0}, true},
      {"call 7", {7, 0, 0, 0, 0}, true},
      {"reply call 0", {0, 0}, false},
      {"reply call 200", {200, 0}, false},
      {"request cut short", {1, 0, 0, 0}, true},
      {"request one byte long", {2, 0, 0, 0, 0, 0}, true},
      {"issue without its buffer", {4, 0, 0, 0, 0}, true},
      {"issue a byte short",
       TEncoderBytes(goodIssue.begin(), goodIssue.end() - 1), true},
      {"read reply a byte short",
       TEncoderBytes(goodRead.begin(), goodRead.end() - 1), false},
      {"beep reply with a buffer", TEncoderBytes(258, 3), false},
      {"close reply one byte long", {2, 0, 0}, false},
  };
  TEncoderBytes issueLong = goodIssue;
  issueLong.push_back(0);
  cases.push_back({"issue a byte long", issueLong, true});

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEncoderRequest request;
    TEncoderReply reply;
    if (c.IsRequest)
      EXPECT_FALSE(DecodeRequest(c.Bytes.data(), c.Bytes.size(), request));
    else
      EXPECT_FALSE(DecodeReply(c.Bytes.data(), c.Bytes.size(), reply));
  }
}

TEST(EncoderMessage, LoadReportsCarryTheBindingsMessageWithinTheLimit) {
  TEncoderLoadReport report;
  report.Loaded = true;
  report.Path = "/usr/lib/lockbridge/libICDLL.so";
  report.Simulated = true;
  TEncoderBytes bytes = EncodeLoadReport(report);
  TEncoderLoadReport decoded;
  ASSERT_TRUE(DecodeLoadReport(bytes.data(), bytes.size(), decoded));
  EXPECT_TRUE(decoded.Loaded);
  EXPECT_EQ(decoded.Path, report.Path);
  EXPECT_TRUE(decoded.Simulated);

  // The values stand in the order Loaded, Error, Path, Simulated. The report decoded before said
  // Loaded, and decoding into the same object must overwrite that.
  report = {false, "function _beep not found in /opt/lockbridge/libICDLL.so", "", false};
  bytes = EncodeLoadReport(report);
  ASSERT_TRUE(DecodeLoadReport(bytes.data(), bytes.size(), decoded));
  EXPECT_FALSE(decoded.Loaded);
  EXPECT_EQ(decoded.Error, report.Error);

  // A long message is cut, and the whole fits the receiving buffer.
  report.Error.assign(kEncoderLoadErrorLimit + 500, 'x');
  bytes = EncodeLoadReport(report);
  EXPECT_LE(bytes.size(), kEncoderMessageLimit);
  ASSERT_TRUE(DecodeLoadReport(bytes.data(), bytes.size(), decoded));
  EXPECT_EQ(decoded.Error.size(), kEncoderLoadErrorLimit);

  // These are an empty message, some that are too short or begin with another first byte, and one
  // a single byte over the limit. The {1} begins like an OpenPort message.
  const std::vector<TEncoderBytes> refused = {
      {}, {0x80, 'x'}, {0x82}, {1}, TEncoderBytes(kEncoderMessageLimit + 1, 0x81)};
  for (const TEncoderBytes& wrong : refused)
    EXPECT_FALSE(DecodeLoadReport(wrong.data(), wrong.size(), decoded));
}

// A notice is no load report or reply, and no reply or report is a notice:
// a host that sends one before either must not be taken for an answer.
TEST(EncoderMessage, NoticesAreBoundedAndNeverTakenForAnotherMessage) {
  const std::string line = "the library showed a message box";
  TEncoderBytes bytes = EncodeNotice(line);
  std::string text;
  ASSERT_TRUE(DecodeNotice(bytes.data(), bytes.size(), text));
  EXPECT_EQ(text, line);
  // First a notice is offered to the two other decoders. The end of the test goes the other way
  // and offers a load report and a reply to DecodeNotice.
  TEncoderLoadReport report;
  TEncoderReply reply;
  EXPECT_FALSE(DecodeLoadReport(bytes.data(), bytes.size(), report));
  EXPECT_FALSE(DecodeReply(bytes.data(), bytes.size(), reply));

  // The text is cut at the same limit as a load error, so 9 characters too many are dropped and
  // the message still fits the receiving buffer.
  bytes = EncodeNotice(std::string(kEncoderLoadErrorLimit + 9, 'x'));
  EXPECT_LE(bytes.size(), kEncoderMessageLimit);
  ASSERT_TRUE(DecodeNotice(bytes.data(), bytes.size(), text));
  EXPECT_EQ(text.size(), kEncoderLoadErrorLimit);

  const TEncoderBytes loaded = EncodeLoadReport({true, "", "/x/ICDLL.dll", false});
  // The reply keeps its default fields, as only its kind matters here.
  TEncoderReply beep;
  const TEncoderBytes answered = EncodeReply(beep);
  for (const TEncoderBytes& other :
       {loaded, answered, TEncoderBytes{}, TEncoderBytes(kEncoderMessageLimit + 1, 0x82)})
    EXPECT_FALSE(DecodeNotice(other.data(), other.size(), text));
}

}  // namespace
