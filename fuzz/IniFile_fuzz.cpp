// Option.ini as anyone may have edited it: any bytes (GBK or UTF-8, with or
// without BOM, CR LF or LF, sections twice, keys without "=", NULs). The
// system and door lock options are loaded from it; one key is written and
// must read back while every other value stays as it was; then one fixed
// IssueCard request is served with the options as loaded, so that minute
// offsets and store settings of any value reach the card times and the
// store.
#include <fstream>
#include <string>

#include "base/IniFile.h"
#include "base/InterfaceKind.h"
#include "doorlock/Option.h"
#include "fuzz/DoorlockScene.h"
#include "fuzz/FuzzEntry.h"

namespace {

// Everything the options read from the file, as one text to compare.
std::string LoadedValues(const std::string& file, bool withPassword) {
  TSysOption system(file);
  system.Load();
  TOption doorlock(file);
  doorlock.Load();
  std::string values;
  for (int number : {system.DoorlockPortNo, system.PolicePortNo,
                     system.MemberPortNo, system.ScanPortNo,
                     system.DelayMinutes, system.DelayMinutes2,
                     int(system.UseNativeDoorlockDb),
                     int(system.SaveDoorlockRecord), doorlock.PortIndex()})
    values += std::to_string(number) + "|";
  values += doorlock.PortName + "|" + doorlock.DoorlockType;
  if (withPassword) values += "|" + system.Password;
  return values;
}

const char kIssueRequest[] =
    "<Request type=\"IssueCard\"><Id>0</Id><RegisterId>R1</RegisterId>"
    "<Building>1</Building><Floor>2</Floor><Room>3</Room>"
    "<GuestName>G</GuestName><StartDate>2026-12-15</StartDate>"
    "<StartTime>14:00:00</StartTime><EndDate>2026-12-17</EndDate>"
    "<EndTime>12:00:00</EndTime><IsCopy>1</IsCopy></Request>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDoorlockScene scene;
  scene.Reset(true);
  const std::string file = scene.OptionsFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), size);
  }

  const std::string before = LoadedValues(file, false);
  TIniFile ini(file);
  ini.WriteString("SysOption", "Password", "fuzz-written");
  if (ini.ReadString("SysOption", "Password", "") != "fuzz-written")
    FuzzFailure("a written key does not read back");
  if (LoadedValues(file, false) != before)
    FuzzFailure("writing one key changed another");

  scene.Options().Load();
  scene.CheckAfterServe(
      scene.Serve(kDoorlockInterface, std::string(kIssueRequest) + '\0'));
  return 0;
}
