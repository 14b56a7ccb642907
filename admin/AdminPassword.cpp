/*
 * Makes and checks the stored form of a password. The $argon2id$ prefix decides the path: a value
 * that starts with it goes to libsodium, any other is compared as plain text. Each function that
 * calls libsodium goes through EnsureSodium first, so callers need no set-up.
 */
#include "admin/AdminPassword.h"

#include <sodium.h>

#include <stdexcept>

namespace {

// libsodium must be initialised once before first use, from whichever
// thread gets here first.
void EnsureSodium() {
  // sodium_init gives 1 when the library was already initialised, so only a negative result counts
  // as failure.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

std::string HashAdminPassword(const std::string& password) {
  EnsureSodium();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("The password could not be hashed (out of memory)");
  // The text in the array ends with a zero byte, so the conversion to a string leaves out the
  // padding.
  return hash;
}

bool IsHashedPassword(const std::string& stored) {
  return stored.rfind("$argon2id$", 0) == 0;
}

bool IsValidPasswordHash(const std::string& stored) {
  if (!IsHashedPassword(stored)) return false;
  EnsureSodium();
  // -1 exactly when the text is no Argon2id string libsodium can read.
  return crypto_pwhash_str_needs_rehash(stored.c_str(),
                                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

bool VerifyAdminPassword(const std::string& stored, const std::string& entry) {
  if (!IsHashedPassword(stored)) return stored == entry;
  EnsureSodium();
  return crypto_pwhash_str_verify(stored.c_str(), entry.data(),
                                  entry.size()) == 0;
}
