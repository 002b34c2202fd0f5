// The browser's bytes, as pure functions: the HTTP request head the board
// answers (the page, or the WebSocket upgrade), and the WebSocket frames
// (RFC 6455) that follow, each bounded in size.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace board {

// ---- the HTTP request ------------------------------------------------------

// The longest request head the board reads; a longer one is refused.
constexpr std::size_t kHttpHeadMax = 8192;
constexpr std::size_t kHttpHeadersMax = 64;

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  // A header's value (the first of its name), or empty.
  std::string Header(std::string_view lower_name) const;
  bool HasHeader(std::string_view lower_name) const;
};

enum class HttpParse { kMore, kDone, kBad };

// Reads a request head (request line and headers up to the empty line) from
// the start of `in`; kDone with `used` its length.
HttpParse ParseHttpRequest(std::string_view in, HttpRequest& out, std::size_t& used);

// Whether a comma-separated header value holds `token` (any case).
bool HeaderHasToken(std::string_view value, std::string_view token);

// Whether `origin` (as a browser sends it: scheme://host[:port]) is the
// page's own, the site the browser asked for in `host`.
bool SameOrigin(std::string_view origin, std::string_view host);

// ---- WebSocket frames --------------------------------------------------------

// The largest frame payload the board takes from a browser; the page sends
// the keys of a paste in pieces well below it.
constexpr std::size_t kWsPayloadMax = 16 * 1024;
// The longest text (control) message, fragments put together.
constexpr std::size_t kWsTextMax = 256;

enum WsOpcode : unsigned char {
  kWsContinuation = 0x0,
  kWsText = 0x1,
  kWsBinary = 0x2,
  kWsClose = 0x8,
  kWsPing = 0x9,
  kWsPong = 0xA,
};

struct WsFrame {
  bool fin = false;
  unsigned char opcode = 0;
  std::string payload;  // unmasked
};

enum class WsParse { kMore, kFrame, kBad };

// Reads one frame from a client from the start of `in`; kFrame with `used`
// its length. kBad for what a client must not send: an unmasked frame,
// reserved bits or opcodes, a control frame fragmented or over 125 bytes,
// a payload over kWsPayloadMax. `why` says which.
WsParse ReadWsFrame(std::string_view in, WsFrame& out, std::size_t& used, const char*& why);

// A server frame (unmasked), whole, appended to `out`.
void WriteWsFrame(unsigned char opcode, std::string_view payload, std::string& out);

// The page's window message, "size COLUMNS ROWS"; false for anything else.
bool ParseWindowMessage(std::string_view text, int& columns, int& rows);

}  // namespace board
