/*
 * Check waits out the pending delay, compares the entry with the stored password, then records the
 * result. A wrong entry raises the count and sets the time the next one waits for; a right one
 * clears both and may go on to replace a plain password by its hash. The lock covers the shared
 * state only, not the sleep or the password check.
 */
#include "admin/PasswordGate.h"

#include <thread>

#include "admin/AdminPassword.h"
#include "base/Backoff.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/LogFile.h"
#include "base/SysOption.h"
#include "base/Utf8.h"

namespace {

const char kSysSection[] = "SysOption";

}  // namespace

std::chrono::seconds DelayAfterFailures(int failures) {
  return std::chrono::duration_cast<std::chrono::seconds>(
      TBackoff(std::chrono::seconds(1), std::chrono::seconds(30))
          .After(failures));
}

TPasswordGate::TPasswordGate(TNow now, TSleep sleep) {
  Restart(std::move(now), std::move(sleep));
}

void TPasswordGate::Restart(TNow now, TSleep sleep) {
  TMutexLock guard(FLock);
  FNow = now ? std::move(now) : TNow([] { return TClock::now(); });
  FSleep = sleep ? std::move(sleep) : TSleep([](TClock::duration wait) {
    std::this_thread::sleep_for(wait);
  });
  FFailures = 0;
  FNextEntryAt = TClock::time_point{};
}

TPasswordGate::TClock::duration TPasswordGate::PendingDelay() const {
  TMutexLock guard(FLock);
  const TClock::duration left = FNextEntryAt - FNow();
  // Three wrong entries in a row, the last at 10 s, put the next at 14 s: asked at 11 s this gives
  // 3 s, and at 15 s zero instead of -1 s.
  return left > TClock::duration::zero() ? left : TClock::duration::zero();
}

int TPasswordGate::FailuresInARow() const {
  TMutexLock guard(FLock);
  return FFailures;
}

bool TPasswordGate::Check(const std::string& entry) {
  const TClock::duration wait = PendingDelay();
  if (wait > TClock::duration::zero()) {
    // The function is copied out so that the wait runs without the lock; PendingDelay and
    // FailuresInARow still answer meanwhile.
    TSleep sleep;
    {
      TMutexLock guard(FLock);
      sleep = FSleep;
    }
    sleep(wait);
  }

  // One copy serves the whole call, so the migration is decided on the same value the entry was
  // checked against.
  const std::string stored = SysOption->Password;
  const bool right = VerifyAdminPassword(stored, entry);
  int failures = 0;
  {
    TMutexLock guard(FLock);
    if (right) {
      FFailures = 0;
      FNextEntryAt = TClock::time_point{};
    } else {
      failures = ++FFailures;
      FNextEntryAt = FNow() + DelayAfterFailures(failures);
    }
  }
  if (!right) {
    WriteLog("管理员密码输入错误（连续第 " + std::to_string(failures) +
             " 次），下一次输入须等待 " +
             std::to_string(DelayAfterFailures(failures).count()) + " 秒");
    return false;
  }
  if (!IsHashedPassword(stored)) MigratePlainPassword(entry);
  return true;
}

void TPasswordGate::MigratePlainPassword(const std::string& entry) {
  // Only a password that Option.ini holds: the build's initial password,
  // in force while the file has none, is no stored secret.
  TIniFile ini(SysOption->FileName);
  // A missing key reads as empty and so differs from a built-in password in memory. The second
  // test is for an empty password, where the two would match.
  if (ini.ReadString(kSysSection, "Password", "") != SysOption->Password ||
      SysOption->Password.empty())
    return;
  try {
    const std::string hash = HashAdminPassword(entry);
    // The file comes before the memory: if hashing or writing throws, SysOption still holds the
    // plain password.
    ini.WriteString(kSysSection, "Password", hash);
    SysOption->Password = hash;
    WriteLog("管理员密码已由明文改存为 Argon2id 哈希");
  } catch (const std::exception& failure) {
    // The clear text keeps working; the next right entry tries again.
    WriteLog(std::string("管理员密码未能改存为哈希：") + failure.what());
  }
}

TPasswordGate& AdminPasswordGate() {
  static TPasswordGate gate;
  return gate;
}

std::string StoredPasswordProblem(const std::string& stored) {
  if (IsHashedPassword(stored))
    return IsValidPasswordHash(stored)
               ? ""
               : "Option.ini 的 [SysOption] Password 以 $argon2id$ 开头，"
                 "但不是有效的哈希：任何密码都无法通过，请重新设置";
  if (stored.empty())
    return "Option.ini 的 [SysOption] Password 为空：空白输入即可通过，请设置密码";
  bool printable = IsServerText(stored);
  for (char c : stored) {
    // Without the cast a signed char such as 0xE5 would be -27, and UTF-8 text would count as
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) printable = false;
  }
  return printable ? ""
                   : "Option.ini 的 [SysOption] Password 既不是有效的哈希，"
                     "也不是由可打印字符组成的密码，请重新设置";
}
