// A text as a JSON string, for the recordings and the desk's export.
#include <cstdio>

#include "tools/board_text/board_text.h"

namespace board_text {

std::string Json(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace board_text
