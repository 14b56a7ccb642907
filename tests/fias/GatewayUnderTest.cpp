/*
 * Sets up a scratch directory for lockbridge-fias through TServerUnderTest, writes the Option.ini
 * that points it at the test's ports, and reads its daily log back.
 */
#include "tests/fias/GatewayUnderTest.h"

#include "base/DateTime.h"

TGatewayUnderTest::TGatewayUnderTest(int pmsPort, int doorlockPort,
                                     const std::string& fiasLines,
                                     const std::string& sysOptionLines) {
  TServerSetup setup;
  setup.Program = "lockbridge-fias";
  setup.CopyEncoderLibrary = false;
  // Turned off because the constructor writes its own Option.ini, which it can do only once
  // FProcess exists and Dir() has a directory to name.
  setup.WriteOptionIni = false;
  setup.Port = doorlockPort;
  FProcess = std::make_unique<TServerUnderTest>(setup);
  WriteWholeFile(Dir().File("Option.ini"),
                 "[SysOption]\nDoorlockPortNo=" +
                     std::to_string(doorlockPort) + "\n" + sysOptionLines +
                     "[Fias]\nPmsHost=127.0.0.1\nPmsPort=" +
                     std::to_string(pmsPort) + "\n" + fiasLines);
}

std::string TGatewayUnderTest::Log() const {
  // The name carries today's date, taken anew on each call.
  return ReadWholeFile(
      Dir().File(FormatDateTime("yyyymmdd", Now()) + "-fias.LOG"));
}
