// The one way the programs open a file they keep in the site's folders (the
// log, Option.ini, the spool): never through a symbolic link (another
// account could plant one to make a root-run program write or read where it
// points), never blocking in the open (a FIFO or device in a file's place
// would hang start-up), and only a regular file is kept. What the open says
// is what a start-up check says: the check is this same open.
//
// A file created by root in a folder another account owns (a desk program
// run by root among the service's files) is given to the folder's owner and
// group, so that the service never loses its log or spool to the desk.
//
// Free functions without state: any thread.
#pragma once

#include <sys/types.h>

#include <string>

// The folder path is in, without a trailing "/" ("/" for a file at the
// root, "." for a bare name).
std::string FolderOfPath(const std::string& path);

struct TOpenedFile {
  int Fd = -1;           // the caller's to close; -1 when Problem says why
  bool Missing = false;  // no such file, and it was not to be created
  bool WrongKind = false;  // a link, FIFO, folder, device: not a regular file
  std::string Problem;   // a sentence naming the file, or empty
};

// flags: O_RDONLY, or O_WRONLY/O_RDWR with O_APPEND, O_CREAT and the like;
// O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added (O_NONBLOCK guards the
// open; it does not change a regular file's reads or writes). mode
// applies when the file is created (the umask does not). A file opened for
// writing whose mode has no write bit counts as marked read-only and is
// refused, even for root.
TOpenedFile OpenRegularFile(const std::string& path, int flags,
                            mode_t mode = 0600);

// Whom a file that this process makes in path's folder must belong to:
// false when it may stay the maker's (not root, or a folder of root's),
// otherwise the folder's owner and group. For writers that make files
// another way (see ReplacementFile).
bool FolderOwnerFor(const std::string& path, uid_t& owner, gid_t& group);

// The Problem OpenRegularFile would give for writing path (creating it when
// missing, with the mode), or empty: the start-up check of a file written
// later. The file is left as that open leaves it.
std::string WhyCannotWrite(const std::string& path, mode_t mode = 0600);

// Reads fd (a file OpenRegularFile opened) on to its end, appending to
// into, but never past bound bytes in all: a caller that refuses a larger
// file asks for one byte more than it takes and sees whether it came.
// Returns 0, or the errno of a failed read (what came before it is kept).
int ReadFileUpTo(int fd, std::string& into, std::size_t bound);
