// How a server process shows itself: headless (lines to standard output,
// errors to standard error, as a service) or with its window. The start-up,
// the serving and the shutdown around it are one code path for both, so
// lockbridged (no toolkit at all) and lockbridge run the same server.
#pragma once

#include <string>

class TBaseDoorlock;

// Main thread only; owned by the program's main for the whole run.
class TServerFace {
 public:
  virtual ~TServerFace() = default;

  // After the process-wide objects are up, before the site settings are
  // checked: a window program makes its application here.
  virtual void Open() {}
  // An error that ends the run: to standard error (the journal of a
  // service), and where the face can show it, to an error box titled for
  // the interface kind.
  virtual void ReportFatal(int kind, const std::string& text) = 0;
  // Serves the interface kind with driver (null for the roles that drive no
  // encoder) until the window is closed or SIGTERM or SIGINT arrives;
  // returns the exit code.
  virtual int Serve(TBaseDoorlock* driver, int kind) = 0;
  // After serving (or a failed start): the face lets go of what Open made.
  virtual void Close() {}

  // After Serve: why serving ended ("SIGTERM", "SIGINT", "closing the
  // window"); empty when it never began (the listener could not start).
  const std::string& StopCause() const { return FStopCause; }

 protected:
  std::string FStopCause;
};
