// The browser's HTTP request head and WebSocket frames, as pure functions.
#include "tools/quillon-board/ws_wire.h"

namespace board {
namespace {

// Only ASCII letters change, whatever the locale; bytes of 0x80 and up pass through.
char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A token character of HTTP (header names, the method).
bool TokenChar(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool Token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!TokenChar(c)) return false;
  return true;
}

// Visible characters, spaces and tabs: what a header value may hold.
bool FieldText(std::string_view s) {
  // Read as unsigned, bytes of 0x80 and up pass; as signed chars they would be negative and count
  // as control characters. A CR or LF on its own inside a line is refused here, since the head is
  // split only at CR LF.
  for (char c : s)
    if ((unsigned char)c < 0x20 ? c != '\t' : c == 0x7F) return false;
  return true;
}

bool ParseRequestLine(std::string_view line, HttpRequest& out) {
  std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return false;
  std::size_t sp2 = line.find(' ', sp1 + 1);
  // Exactly two spaces must split the line: "GET /a b HTTP/1.1" has a third and is refused.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return false;
  out.method = line.substr(0, sp1);
  out.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  out.version = line.substr(sp2 + 1);
  if (!Token(out.method) || out.target.empty() || !FieldText(out.target)) return false;
  return out.version == "HTTP/1.1" || out.version == "HTTP/1.0";
}

}  // namespace

// An absent header and one with an empty value both give ""; HasHeader tells them apart. The match
// is exact, so `lower_name` must already be in lower case.
std::string HttpRequest::Header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return "";
}

bool HttpRequest::HasHeader(std::string_view lower_name) const {
  for (const auto& h : headers)
    if (h.first == lower_name) return true;
  return false;
}

HttpParse ParseHttpRequest(std::string_view in, HttpRequest& out, std::size_t& used) {
  std::size_t end = in.find("\r\n\r\n");
  // kMore leaves `out` and `used` as they were. Once 8192 bytes are in with no empty line, no
  // later byte can bring the head within the limit.
  if (end == std::string_view::npos) return in.size() >= kHttpHeadMax ? HttpParse::kBad : HttpParse::kMore;
  if (end + 4 > kHttpHeadMax) return HttpParse::kBad;
  std::string_view head = in.substr(0, end + 2);  // each line with its CR LF
  out = HttpRequest{};
  std::size_t at = 0;
  bool first = true;
  while (at < head.size()) {
    // `head` keeps the CR LF of its last line, so this find always succeeds.
    std::size_t eol = head.find("\r\n", at);
    std::string_view line = head.substr(at, eol - at);
    at = eol + 2;
    if (first) {
      if (!ParseRequestLine(line, out)) return HttpParse::kBad;
      first = false;
      continue;
    }
    std::size_t colon = line.find(':');
    // A space is not a token character, so "Host : x" and a continuation line that begins with a
    // space are refused.
    if (colon == std::string_view::npos || !Token(line.substr(0, colon))) return HttpParse::kBad;
    std::string_view value = Trim(line.substr(colon + 1));
    if (!FieldText(value) || out.headers.size() >= kHttpHeadersMax) return HttpParse::kBad;
    std::string name(line.substr(0, colon));
    for (char& c : name) c = LowerChar(c);
    out.headers.emplace_back(std::move(name), std::string(value));
  }
  used = end + 4;
  return HttpParse::kDone;
}

bool HeaderHasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    // In "keep-alive, Upgrade" the second piece is " Upgrade", which is trimmed and then matches
    // "upgrade". With no comma left, substr takes the whole rest.
    if (EqualNoCase(Trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

bool SameOrigin(std::string_view origin, std::string_view host) {
  // The page may come through a TLS proxy in front of the board: its
  // origin is then https, and the proxy passes the browser's Host on.
  for (std::string_view scheme : {"http://", "https://"}) {
    // What follows the scheme is compared with the host as text, port included. An origin of
    // "null", a bare scheme or an empty host gives false.
    if (origin.size() > scheme.size() && EqualNoCase(origin.substr(0, scheme.size()), scheme))
      return !host.empty() && EqualNoCase(origin.substr(scheme.size()), host);
  }
  return false;
}

WsParse ReadWsFrame(std::string_view in, WsFrame& out, std::size_t& used, const char*& why) {
  if (in.size() < 2) return WsParse::kMore;
  unsigned char b0 = (unsigned char)in[0], b1 = (unsigned char)in[1];
  // These are set before the frame is known to be whole, so `out` counts only on kFrame.
  out.fin = b0 & 0x80;
  out.opcode = b0 & 0x0F;
  if (b0 & 0x70) {
    why = "reserved bits set";
    return WsParse::kBad;
  }
  switch (out.opcode) {
    case kWsContinuation:
    case kWsText:
    case kWsBinary:
    case kWsClose:
    case kWsPing:
    case kWsPong: break;
    default: why = "a reserved opcode"; return WsParse::kBad;
  }
  if (!(b1 & 0x80)) {
    why = "an unmasked frame";
    return WsParse::kBad;
  }
  bool control = out.opcode & 0x08;
  unsigned long long len = b1 & 0x7F;
  std::size_t at = 2;
  if (len == 126 || len == 127) {
    std::size_t bytes = len == 126 ? 2 : 8;
    if (in.size() < at + bytes) return WsParse::kMore;
    len = 0;
    for (std::size_t i = 0; i < bytes; ++i) len = len << 8 | (unsigned char)in[at + i];
    at += bytes;
  }
  if (control && (len > 125 || !out.fin)) {
    why = "a control frame fragmented or too long";
    return WsParse::kBad;
  }
  // This must come before the sum below: a 64-bit length near the top of its range would make at +
  // 4 + len wrap round and pass as already received.
  if (len > kWsPayloadMax) {
    why = "a frame too long";
    return WsParse::kBad;
  }
  if (in.size() < at + 4 + len) return WsParse::kMore;
  // For a 200-byte payload the length byte says 126 and 00 C8 follows, so `at` is 4 here: the mask
  // is bytes 4 to 7, the payload starts at 8 and `used` becomes 208.
  const char* mask = in.data() + at;
  at += 4;
  out.payload.assign(in.data() + at, std::size_t(len));
  for (std::size_t i = 0; i < out.payload.size(); ++i) out.payload[i] = char(out.payload[i] ^ mask[i % 4]);
  used = at + std::size_t(len);
  return WsParse::kFrame;
}

void WriteWsFrame(unsigned char opcode, std::string_view payload, std::string& out) {
  out += char(0x80 | opcode);
  std::size_t n = payload.size();
  // 126 and 127 in this byte announce a longer length, so only sizes up to 125 stand for
  // themselves. A payload of 300 bytes gets 126, 01, 2C.
  if (n < 126) {
    out += char(n);
  } else if (n <= 0xFFFF) {
    out += char(126);
    out += char(n >> 8);
    out += char(n & 0xFF);
  } else {
    out += char(127);
    for (int shift = 56; shift >= 0; shift -= 8) out += char((unsigned long long)n >> shift & 0xFF);
  }
  out.append(payload);
}

bool ParseWindowMessage(std::string_view text, int& columns, int& rows) {
  if (text.substr(0, 5) != "size ") return false;
  text.remove_prefix(5);
  int values[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      // A fifth digit fails the message, which holds each value to 0 to 9999 and keeps the int
      // from overflowing.
      if (digits >= 4) return false;
      values[i] = values[i] * 10 + (text[digits] - '0');
      ++digits;
    }
    if (digits == 0) return false;
    text.remove_prefix(digits);
    if (i == 0) {
      if (text.empty() || text[0] != ' ') return false;
      text.remove_prefix(1);
    }
  }
  // Nothing may follow the rows. The outputs are set only past this point, so a refused message
  // leaves the caller's numbers alone.
  if (!text.empty()) return false;
  columns = values[0];
  rows = values[1];
  return true;
}

}  // namespace board
