// A caller's code page 437 text made safe for the sysop's terminal.
#include "platform/bios/bios.h"
#include "tools/board_text/board_text.h"

namespace board_text {

std::string Utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 4);
  for (char c : cp437) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += pc::Cp437ToUtf8(b);
    }
  }
  return out;
}

}  // namespace board_text
