// Readable failure messages for keystrokes: "{ch 00 scan 48 shift 02}".
#pragma once
#include <cstdio>
#include <ostream>

#include "platform/bios/bios.h"

namespace pc {
inline std::ostream& operator<<(std::ostream& os, const KeyStroke& k) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{ch %02X scan %02X shift %02X}", k.ch, k.scan, k.shift);
  return os << buf;
}
}  // namespace pc
