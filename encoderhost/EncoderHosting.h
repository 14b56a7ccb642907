// Where the encoder library runs, as the settings say: in the Linux host
// (lockbridge-encoder-host), in the Windows host under Wine for a ".dll"
// (with the Wine session it needs), or inside lockbridge (EncoderInProcess,
// Linux libraries only). Start binds the process-wide encoder binding
// (IcDll) accordingly; the destructor unbinds it and ends the host and Wine.
//
// Thread contract: Start and the destructor from the main thread; Stop
// from any thread (see TEncoderHostClient::Stop). The binding's calls
// reach the host from any thread while this object lives.
#pragma once

#include <memory>
#include <string>

#include "encoderhost/EncoderHostOptions.h"

class TEncoderHostClient;
class TWineSession;

class TEncoderHosting {
 public:
  TEncoderHosting();
  ~TEncoderHosting();
  TEncoderHosting(const TEncoderHosting&) = delete;
  TEncoderHosting& operator=(const TEncoderHosting&) = delete;

  // False with an error naming what is missing or wrong (the library, one
  // of its functions, the host, Wine) when nothing is bound.
  bool Start(const TEncoderHostOptions& options, std::string& error);
  // Ends a call still with the host; no host is started again.
  void Stop();
  // What runs the library and in which folder, for the start-up report.
  const std::string& Description() const { return FDescription; }

 private:
  std::unique_ptr<TWineSession> FWine;
  std::unique_ptr<TEncoderHostClient> FHost;
  std::string FDescription;
};

// The Wine prefix: $WINEPREFIX when set to an absolute path, else wine/ in
// the state folder. Always ends in "/".
std::string EncoderWinePrefix();
