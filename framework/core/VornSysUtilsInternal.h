// What the files of VornSysUtils share beyond its header: the digit helpers that number texts, Format and the
// date texts all use. Not for code outside the core's VornSysUtils*.cpp.
#pragma once

#include <string>

namespace vorn::sysutils {

// V in decimal with at least ADigits digits (zeros in front).
std::wstring Pad(long long V, int ADigits);
// V in upper-case hexadecimal, without leading zeros ("0" for 0).
std::wstring HexText(unsigned long long V);

}  // namespace vorn::sysutils
