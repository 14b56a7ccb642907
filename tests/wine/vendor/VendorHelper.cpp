// vdep.dll: the helper DLL a vendor-shaped test library imports, as real
// vendors' SDKs bring theirs. It sits beside that library; found anywhere
// else (lockbridge's working directory), it must not be loaded.
#include <windows.h>

extern "C" __declspec(dllexport) const char* VendorCardText() {
  // Building 1, floor 2, room 3, 2026-12-17 14:00 to 2026-12-19 12:00.
  return "00100200326121714002612191200";
}
