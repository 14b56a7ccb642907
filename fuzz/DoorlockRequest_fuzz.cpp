// The bytes a PMS sends on one connection, through the listener's framing
// entry (up to the NUL, 16384 bytes at most, UTF-8 decoding) into the door
// lock handler, the IC driver on an in-memory encoder, the log and a real
// Client.db. Each input is served twice: with the store off (the requested
// start reaches the card), then with both store options and both minute
// offsets on, where the encoder refuses inputs of odd length so that failed
// issues are recorded too.
#include <string>

#include "base/InterfaceKind.h"
#include "fuzz/DoorlockScene.h"
#include "fuzz/FuzzEntry.h"
#include "fuzz/InMemoryEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDoorlockScene scene;
  const std::string sent(reinterpret_cast<const char*>(data), size);

  scene.Reset(false);
  TSysOption& options = scene.Options();
  options.UseNativeDoorlockDb = options.SaveDoorlockRecord = false;
  options.DelayMinutes = options.DelayMinutes2 = 0;
  scene.CheckAfterServe(scene.Serve(kDoorlockInterface, sent));

  scene.Reset(true);
  options.UseNativeDoorlockDb = options.SaveDoorlockRecord = true;
  options.DelayMinutes = 10;
  options.DelayMinutes2 = 30;
  TInMemoryEncoder::SetIssueCode(size % 2 ? 4 : 0);
  scene.CheckAfterServe(scene.Serve(kDoorlockInterface, sent));
  return 0;
}
