// What the door lock dialog tests share beyond the window tests: the real IC
// driver on the stand-in encoder (a blank card on it, port open), door lock
// options in the scratch Option.ini, a scratch log and a real Client.db, all
// process-wide for the length of one test. The clock stands still.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/SqliteRecordStore.h"
#include "doorlock/IcDoorlock.h"
#include "doorlock/Option.h"
#include "tests/support/DoorlockTestSupport.h"
#include "tests/support/SimulatedEncoder.h"
#include "tests/gui/GuiFixture.h"

class TDoorlockDialogTest : public TGuiTest {
 protected:
  void SetUp() override {
    TGuiTest::SetUp();
    std::string error;
    ASSERT_TRUE(Encoders.Load(error)) << error;
    ASSERT_EQ(Encoders.Sim({"put"}).ExitCode, 0);
    Log = std::make_unique<TLogFile>(Dir.File("test.LOG"));
    LogFile = Log.get();
    Options = std::make_unique<TOption>(Dir.File("Option.ini"));
    Options->Load();
    Option = Options.get();
    MakeDatabase(DbPath());
    Store = OpenStore(DbPath());
    ASSERT_TRUE(Store->Connected());
    DoorlockRecordManager = Store.get();
    Doorlock = &Driver;
    ASSERT_TRUE(Driver.OpenPort());
    SetClockForTesting([this] { return ClockTime; });
  }
  void TearDown() override {
    SetClockForTesting(nullptr);
    DoorlockRecordManager = nullptr;
    Option = nullptr;
    LogFile = nullptr;
    TGuiTest::TearDown();
  }

  std::string DbPath() const { return Dir.File("Client.db"); }

  std::vector<std::string> LogLines() const {
    return LogMessagesIn(Dir.File("test.LOG"));
  }

  std::vector<std::vector<std::string>> Records() const {
    return QueryRows(DbPath(),
                     "select RegisterId, CardNo, RoomNo, LastCheckInTime, "
                     "CheckInTime, CheckOutTime, IsCopy, GuestName "
                     "from T_IssueCardRecord order by rowid");
  }
  std::vector<std::vector<std::string>> Rooms() const {
    return QueryRows(DbPath(),
                     "select RoomNo, LastCheckInTime from T_Room order by rowid");
  }

  TSimulatedEncoders Encoders{Dir.File("encoders") + "/"};
  TIcDoorlock Driver;
  std::unique_ptr<TLogFile> Log;
  std::unique_ptr<TOption> Options;
  std::unique_ptr<TSqliteRecordStore> Store;
  TDateTime ClockTime = At(2024, 5, 1, 10, 30);
};
