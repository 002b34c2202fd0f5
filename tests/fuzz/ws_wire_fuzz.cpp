// libFuzzer target: any bytes from a browser. The request head is read the
// same however it arrives and never past its bound; the frame reader takes
// frames one after another and never reads past what came, never gives a
// payload over the bound, and a frame it took, written again with the same
// mask, reads back the same; a server's (unmasked) frame is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/quillon-board/ws_wire.h"

namespace {

[[noreturn]] void Broken() { std::abort(); }

std::string MaskedFrame(const board::WsFrame& f, std::string_view mask) {
  std::string out;
  board::WriteWsFrame(f.opcode, f.payload, out);
  if (!f.fin) out[0] = char(out[0] & 0x7F);
  out[1] = char(out[1] | 0x80);
  std::size_t head = out.size() - f.payload.size();
  std::string masked = out.substr(0, head);
  masked.append(mask);
  for (std::size_t i = 0; i < f.payload.size(); ++i) masked += char(f.payload[i] ^ mask[i % 4]);
  return masked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t step = data[0] ? data[0] : 1;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  board::HttpRequest req;
  std::size_t used = 0;
  board::HttpParse r = board::ParseHttpRequest(in, req, used);
  if (r == board::HttpParse::kDone) {
    if (used > in.size() || used > board::kHttpHeadMax || req.headers.size() > board::kHttpHeadersMax) Broken();
    board::SameOrigin(req.Header("origin"), req.Header("host"));
    board::HeaderHasToken(req.Header("connection"), "upgrade");
  }
  for (std::size_t have = 0; have <= in.size(); have += step) {
    board::HttpRequest part;
    std::size_t part_used = 0;
    board::HttpParse p = board::ParseHttpRequest(in.substr(0, have), part, part_used);
    if (p == board::HttpParse::kDone) {
      if (r != board::HttpParse::kDone || part_used != used || part.target != req.target ||
          part.headers != req.headers)
        Broken();
      break;
    }
    if (p == board::HttpParse::kBad && r != board::HttpParse::kBad) Broken();
  }

  // The same bytes as frames, one after another.
  std::string_view frames = in;
  for (int count = 0; count < 64 && !frames.empty(); ++count) {
    board::WsFrame f;
    std::size_t n = 0;
    const char* why = nullptr;
    board::WsParse p = board::ReadWsFrame(frames, f, n, why);
    if (p == board::WsParse::kBad && !why) Broken();
    if (p != board::WsParse::kFrame) break;
    if (n == 0 || n > frames.size() || f.payload.size() > board::kWsPayloadMax) Broken();
    // The mask sits right before the payload.
    std::string_view mask = frames.substr(n - f.payload.size() - 4, 4);
    std::string again = MaskedFrame(f, mask);
    board::WsFrame g;
    std::size_t m = 0;
    if (board::ReadWsFrame(again, g, m, why) != board::WsParse::kFrame || m != again.size() ||
        g.payload != f.payload || g.opcode != f.opcode || g.fin != f.fin)
      Broken();
    std::string server;
    board::WriteWsFrame(f.opcode, f.payload, server);
    if (board::ReadWsFrame(server, g, m, why) != board::WsParse::kBad) Broken();
    int columns = -1, rows = -1;
    if (board::ParseWindowMessage(f.payload, columns, rows) && (columns < 0 || columns > 9999 || rows < 0 ||
                                                               rows > 9999))
      Broken();
    frames.remove_prefix(n);
  }
  return 0;
}
