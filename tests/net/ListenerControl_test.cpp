// Starting and stopping the listener of the interface kind, and the memo
// lines the main window shows for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "base/InterfaceKind.h"
#include "net/ListenerControl.h"
#include "base/SysOption.h"
#include "tests/net/NetTestSupport.h"

namespace {

using namespace std::chrono_literals;

const std::string kDoorlockStarted =
    "\xE9\x97\xA8\xE9\x94\x81\xE6\x8E\xA5\xE5\x8F\xA3\xE7\x9B\x91\xE5\x90\xAC"
    "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE5\xB7\xB2\xE7\xBB\x8F\xE5\x90\xAF"
    "\xE5\x8A\xA8...";  // 门锁接口监听服务器已经启动...
const std::string kStopped =
    "\xE6\x8E\xA5\xE5\x8F\xA3\xE7\x9B\x91\xE5\x90\xAC\xE6\x9C\x8D\xE5\x8A\xA1"
    "\xE5\x99\xA8\xE5\xB7\xB2\xE7\xBB\x8F\xE5\x81\x9C\xE6\xAD\xA2\xE3\x80\x82";
    // 接口监听服务器已经停止。

class TRecordingMemo : public TInfoMemo {
 public:
  // Keeps the lines in order, so comparing the whole vector also catches a line too many.
  void AddLine(const std::string& line) override { Lines.push_back(line); }
  std::vector<std::string> Lines;
};

// SysOption and InterfaceKind are globals that outlive a test. TearDown runs before the fixture's
// members are destroyed, so SysOption is put back while FOptions still exists.
class ListenerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FSavedOptions = SysOption;
    SysOption = &FOptions;
    InterfaceKind = kDoorlockInterface;
  }
  void TearDown() override {
    SysOption = FSavedOptions;
    InterfaceKind = 0;
  }

  TSysOption FOptions{""};
  TSysOption* FSavedOptions = nullptr;
  TRecordingMemo FMemo;
};

TEST_F(ListenerControlTest, ServesPortOfKindBetweenStartAndStopLines) {
  // The police kind listens on its own option; the echo handler stands in.
  RegisterEchoHandler(kPoliceInterface);
  InterfaceKind = kPoliceInterface;
  // Both options are filled in, so the bound port shows which of them the listener took.
  FOptions.DoorlockPortNo = FreePort();
  FOptions.PolicePortNo = FreePort();
  TListenerControl control(&FMemo);
  control.StartListener();
  EXPECT_EQ(control.Server().BoundPort(), FOptions.PolicePortNo);
  ASSERT_EQ(FMemo.Lines.size(), 1u);
  EXPECT_EQ(FMemo.Lines[0], ListenerStartedLine(kPoliceInterface));
  {
    TTestClient client(FOptions.PolicePortNo);
    // The explicit length keeps the NUL that ends the request; built from the bare literal, the
    // string would stop at "q".
    ASSERT_TRUE(client.Send(std::string("q\0", 2)));
    EXPECT_EQ(client.ReadToEnd().Bytes, std::string("got:q\0", 6));
  }
  control.StopListener();
  EXPECT_FALSE(control.Server().Active());
  EXPECT_EQ(FMemo.Lines, (std::vector<std::string>{
                             ListenerStartedLine(kPoliceInterface), kStopped}));
}

TEST_F(ListenerControlTest, StartLineStaysWhenPortIsTaken) {
  // Holds a port for the whole test, so that the control's own attempt to listen on it fails.
  TTcpServer holder([](TPeerConnection&) {});
  holder.Start();
  FOptions.DoorlockPortNo = holder.BoundPort();
  TListenerControl control(&FMemo);
  // The started line is in the memo although the start throws, so it is written before the port is
  // known to be free.
  EXPECT_THROW(control.StartListener(), ESocketError);
  EXPECT_EQ(FMemo.Lines, std::vector<std::string>{kDoorlockStarted});
  // Closing the window later stops a listener that never ran: no error.
  EXPECT_NO_THROW(control.StopListener());
  EXPECT_EQ(FMemo.Lines,
            (std::vector<std::string>{kDoorlockStarted, kStopped}));
}

TEST_F(ListenerControlTest, StopTimeOutAddsNoStopLine) {
  auto gate = std::make_shared<TGate>();
  RegisterHandlerClass(kDoorlockInterface, [gate](TInfoMemo*) {
    return std::make_unique<TGatedHandler>(gate);
  });
  // With port 0 the kernel chooses, so the client has to ask the server for the bound port.
  FOptions.DoorlockPortNo = 0;
  TListenerControl control(&FMemo, {300, 50, 100});
  control.StartListener();
  TTestClient client(control.Server().BoundPort());
  ASSERT_TRUE(client.Send(std::string("x\0", 2)));
  // Stopping before the handler has reached the gate might find nothing to wait for, and the
  // time-out would not be tested.
  ASSERT_EQ(gate->Entered.get_future().wait_for(5s),
            std::future_status::ready);
  // The handler is still held at the gate, which gives way by itself only after ten seconds; the
  // stop has to give up sooner.
  EXPECT_THROW(control.StopListener(), ESocketError);
  EXPECT_EQ(FMemo.Lines, std::vector<std::string>{kDoorlockStarted});
  // Lets the handler get past the gate before the control goes out of scope.
  gate->Released.set_value();
  EXPECT_EQ(gate->Finished.get_future().wait_for(5s),
            std::future_status::ready);
}

// Start and stop both have a line to add, so each has to cope with a null memo.
TEST_F(ListenerControlTest, WorksWithoutMemo) {
  FOptions.DoorlockPortNo = 0;
  TListenerControl control(nullptr);
  EXPECT_NO_THROW(control.StartListener());
  EXPECT_TRUE(control.Server().Active());
  EXPECT_NO_THROW(control.StopListener());
}

}  // namespace
