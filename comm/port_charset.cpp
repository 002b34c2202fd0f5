// Delimiter sets: 32-byte bit sets of the 256 byte values.
#include "comm/port.h"

using pc::u8;

void CharSetAdd(PortCharSet& s, u8 v) { s.bits[v >> 3] = u8(s.bits[v >> 3] | (1u << (v & 7))); }
bool CharSetHas(const PortCharSet& s, u8 v) { return (s.bits[v >> 3] >> (v & 7)) & 1; }

bool CharSetEmpty(const PortCharSet& s) {
  for (u8 b : s.bits)
    if (b != 0) return false;
  return true;
}

PortCharSet MakeCharSet(std::string_view chars) {
  PortCharSet s;
  for (char c : chars) CharSetAdd(s, u8(c));
  return s;
}

// Two passes in this order: the upper
// range first, then the lower range (which may then see what the first
// pass added, 96 among them).
void CharSetAddCaseVariants(PortCharSet& s) {
  for (int v = 64; v <= 96; ++v)
    if (CharSetHas(s, u8(v))) CharSetAdd(s, u8(v + 32));
  for (int v = 96; v <= 128; ++v)
    if (CharSetHas(s, u8(v))) CharSetAdd(s, u8(v - 32));
}
