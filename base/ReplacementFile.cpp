/*
 * Replaces a file in one step: the bytes go to a temporary file beside the target, and Commit
 * renames it over the target. Write and the buffered Stream share one descriptor and one stored
 * error, so a failure anywhere keeps Commit from renaming. Without a successful rename the
 * destructor deletes the temporary file and the target stays as it was.
 */
#include "base/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <streambuf>
#include <vector>

#include "base/FileWrite.h"

namespace {

// Names already taken (a planted link among them) are skipped; this many in
// a row means someone is racing us on purpose.
constexpr int kNameAttempts = 100;

}  // namespace

class TReplacementFile::TBuffer : public std::streambuf {
 public:
  explicit TBuffer(TReplacementFile& file) : FFile(file), FSpace(1 << 16) {
    setp(FSpace.data(), FSpace.data() + FSpace.size());
  }
  int sync() override {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    setp(FSpace.data(), FSpace.data() + FSpace.size());
    // setp moved only the pointers, so the pending bytes are still in FSpace; if the write fails
    // they are dropped.
    return FFile.Write(std::string(FSpace.data(), pending)) ? 0 : -1;
  }
  // Called when the 65536 bytes are full: empties the buffer, then stores c as its first byte.
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

 private:
  TReplacementFile& FFile;
  std::vector<char> FSpace;
};

TReplacementFile::TReplacementFile(std::string target, mode_t mode)
    : FTarget(std::move(target)) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    FTempPath = FTarget + ".tmp-" + RandomNameSuffix();
    FFd = ::open(FTempPath.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (FFd >= 0 || errno != EEXIST) break;
  }
  if (FFd < 0) {
    FError = errno;
    return;
  }
  FCreated = true;
  // open's mode is cut by the umask; this sets it exactly.
  if (::fchmod(FFd, mode) != 0) Fail(errno);
}

TReplacementFile::~TReplacementFile() {
  if (FFd >= 0) ::close(FFd);
  if (FCreated && !FCommitted) ::unlink(FTempPath.c_str());
}

bool TReplacementFile::Fail(int error) {
  // The first error is kept, as later ones may only follow from it; 0 becomes EIO so that a
  // failure never reads as none.
  if (FError == 0) FError = error != 0 ? error : EIO;
  return false;
}

void TReplacementFile::KeepOwner(uid_t owner, gid_t group) {
  if (FFd >= 0 && ::fchown(FFd, owner, group) != 0) {
    // Best effort by contract.
  }
}

bool TReplacementFile::Write(const std::string& bytes) {
  if (!Ok()) return false;
  return WriteAllToFile(FFd, bytes) || Fail(errno);
}

std::ostream& TReplacementFile::Stream() {
  if (!FStream) {
    FBuffer = std::make_unique<TBuffer>(*this);
    FStream = std::make_unique<std::ostream>(FBuffer.get());
  }
  return *FStream;
}

bool TReplacementFile::Commit() {
  // Must precede the check: the flush may write, and its failure shows only in the stored error.
  if (FStream) FStream->flush();
  if (!Ok()) return false;
  // Synced before the rename, or a crash could leave the target's name on incomplete contents.
  if (::fsync(FFd) != 0) return Fail(errno);
  const int fd = FFd;
  // Cleared first so that the destructor cannot close the number again, even when close fails.
  FFd = -1;
  if (::close(fd) != 0) return Fail(errno);
  if (::rename(FTempPath.c_str(), FTarget.c_str()) != 0) return Fail(errno);
  FCommitted = true;
  const std::string folder =
      std::filesystem::path(FTarget).parent_path().string();
  const int folderFd = ::open(folder.empty() ? "." : folder.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename already stands, so a failed folder sync does not change the result.
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}
