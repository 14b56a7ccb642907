// The administrator password's stored form: libsodium's Argon2id string.
// Any other stored value is a plain password from an earlier installation.
#pragma once

#include <string>

// An Argon2id string for the password (crypto_pwhash_str).
std::string HashAdminPassword(const std::string& password);

// True when the stored value is in the hash form.
bool IsHashedPassword(const std::string& stored);
// True when it is moreover a hash libsodium can verify against.
bool IsValidPasswordHash(const std::string& stored);

// The entry against the stored value: verified against the hash, or compared
// byte for byte with a plain value (which is not trimmed).
bool VerifyAdminPassword(const std::string& stored, const std::string& entry);
