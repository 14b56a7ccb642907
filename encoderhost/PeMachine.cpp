/*
 * Finds a DLL's processor by reading three small pieces of the file: the MZ mark, the offset of
 * the PE header and the first six bytes there. Each piece is checked before the next relies on it,
 * and a failure sets error and gives Unknown. On success error is left as it was, so the return
 * value is what tells.
 */
#include "encoderhost/PeMachine.h"

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace {

constexpr uint16_t kMachineI386 = 0x14c;
constexpr uint16_t kMachineX8664 = 0x8664;
// Where the DOS header keeps the offset of the PE header, and how far a
// sane file puts it.
constexpr std::streamoff kPeOffsetAt = 0x3c;
constexpr uint32_t kLongestDosPart = 64 * 1024;

// False on a short read, which also leaves the stream failed, so later reads on it would fail too.
bool ReadBytes(std::ifstream& in, std::streamoff at, uint8_t* bytes, size_t count) {
  in.seekg(at);
  in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
  return static_cast<size_t>(in.gcount()) == count;
}

}  // namespace

TPeMachine ReadPeMachine(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return TPeMachine::Unknown;
  }
  uint8_t dos[2] = {};
  uint8_t offsetBytes[4] = {};
  if (!ReadBytes(in, 0, dos, 2) || dos[0] != 'M' || dos[1] != 'Z' ||
      !ReadBytes(in, kPeOffsetAt, offsetBytes, 4)) {
    error = path + " is not a Windows DLL (no MZ header)";
    return TPeMachine::Unknown;
  }
  // Little-endian whatever the machine running this: bytes 80 00 00 00 give 0x80, or 128.
  const uint32_t offset = static_cast<uint32_t>(offsetBytes[0]) |
                          static_cast<uint32_t>(offsetBytes[1]) << 8 |
                          static_cast<uint32_t>(offsetBytes[2]) << 16 |
                          static_cast<uint32_t>(offsetBytes[3]) << 24;
  uint8_t pe[6] = {};
  // The offset comes from the file, so it is bounded before the seek; exactly 65536 still passes.
  if (offset > kLongestDosPart || !ReadBytes(in, offset, pe, 6) ||
      pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) {
    error = path + " is not a Windows DLL (no PE header)";
    return TPeMachine::Unknown;
  }
  // Bytes 64 86 give 0x8664.
  const uint16_t machine = static_cast<uint16_t>(pe[4] | pe[5] << 8);
  if (machine == kMachineX8664) return TPeMachine::X8664;
  if (machine == kMachineI386) return TPeMachine::I386;
  // "0x", four digits and the final null take 7 of the 8 bytes.
  char code[8];
  std::snprintf(code, sizeof code, "0x%04x", machine);
  error = path + " is built for a processor Wine cannot run here (machine " +
          code + "); x86-64 and i386 DLLs can be used";
  return TPeMachine::Unknown;
}

const char* PeMachineName(TPeMachine machine) {
  switch (machine) {
    case TPeMachine::X8664: return "x86-64";
    case TPeMachine::I386: return "i686 (32-bit)";
    case TPeMachine::Unknown: break;
  }
  return "unknown";
}
