// The simulated encoders' folder and the files in it: the one part of the
// stand-in encoder that depends on the operating system (StateFolderPosix.cpp
// here). It stays free of the rest of lockbridge, so that the stand-in
// library builds on its own.
//
// What it guarantees, because root runs the desk and encoder-sim at a hotel
// while the folder belongs to the service account:
// - no symbolic link is followed to a state, lock or temporary file, and
//   nothing but a regular file is read or written as one;
// - a replacement is written to a new file of a random name, created
//   exclusively, then renamed over the old one;
// - while root works in a folder another account owns, the calling thread
//   works with that account's file rights (files it makes belong to it), so
//   whatever that account planted reaches no further than that account.
//
// One object is used by one thread and lives for one operation: it holds
// the folder open and, once Lock succeeded, the lock until it is destroyed.
#pragma once

#include <memory>
#include <string>

class TStateFolder {
 public:
  explicit TStateFolder(std::string dir);
  ~TStateFolder();
  TStateFolder(const TStateFolder&) = delete;
  TStateFolder& operator=(const TStateFolder&) = delete;

  // Opens the folder, creating it first when missing and create is set.
  // False with error when it cannot be used. A folder that is missing while
  // create is not set opens as an empty one (Read finds no file).
  bool Open(bool create, std::string& error);
  // Takes the exclusive lock held in the file name, creating it when
  // missing; waits while another process holds it.
  bool Lock(const std::string& name, std::string& error);
  // The whole file name into content; exists false when there is none.
  // Fails for anything but a regular file of at most maxBytes.
  bool Read(const std::string& name, size_t maxBytes, std::string& content,
            bool& exists, std::string& error) const;
  // Replaces the file name with content, as one rename.
  bool Replace(const std::string& name, const std::string& content,
               std::string& error) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};
