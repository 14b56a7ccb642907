// A file written in full under a temporary name in its target's folder and
// renamed over the target only when complete, so that readers see the old
// file or the new one, never a torn one. The temporary file is created
// exclusively (O_CREAT | O_EXCL | O_NOFOLLOW, under a fresh random name):
// a name or symbolic link planted there by someone else is never written
// through; it is skipped for another name. One thread uses an object.
#pragma once

#include <sys/types.h>

#include <memory>
#include <ostream>
#include <string>

class TReplacementFile {
 public:
  // Creates the temporary file with exactly this mode (the umask does not
  // apply). Ok() tells whether that worked; Error() holds errno otherwise.
  TReplacementFile(std::string target, mode_t mode);
  ~TReplacementFile();  // removes the temporary file unless committed
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  bool Ok() const { return FFd >= 0 && FError == 0; }
  int Error() const { return FError; }
  const std::string& TempPath() const { return FTempPath; }

  // Gives the file the owner and group of an earlier one (best effort: an
  // unprivileged writer cannot).
  void KeepOwner(uid_t owner, gid_t group);
  bool Write(const std::string& bytes);
  // Buffered writes into the file; its failure shows as Ok() false.
  std::ostream& Stream();

  // Flushes, syncs and closes the file, renames it over the target and
  // syncs the folder. False, with Error() set and the temporary file
  // removed, when any step fails.
  bool Commit();

 private:
  class TBuffer;
  bool Fail(int error);

  std::string FTarget;
  std::string FTempPath;
  int FFd = -1;
  int FError = 0;
  bool FCreated = false;  // FTempPath is ours to remove
  bool FCommitted = false;
  std::unique_ptr<TBuffer> FBuffer;
  std::unique_ptr<std::ostream> FStream;
};
