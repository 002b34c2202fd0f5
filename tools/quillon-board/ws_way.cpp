// A caller in a browser: the board serves one page at / (a terminal) and
// takes the WebSocket it opens at /ws, from the page's own origin only.
// Keys come in binary frames, the window size as a text message
// "size COLUMNS ROWS"; the door's output goes back in binary frames.
// Nothing else is served.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "tools/quillon-board/way.h"
#include "tools/quillon-board/ws_wire.h"

namespace board {
namespace {

std::string g_page;  // the page, read once at the start

bool Retry(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

std::string AcceptKey(const std::string& key) {
  std::string in = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(in.data(), in.size(), digest, &len, EVP_sha1(), nullptr);
  unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, int(len));
  return std::string(reinterpret_cast<char*>(b64), std::size_t(n));
}

std::string Response(const char* status, const char* type, std::string_view body, const char* extra = "") {
  std::string r = std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
                  "\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n" + extra +
                  "Connection: close\r\n\r\n";
  r.append(body);
  return r;
}

class WsWay : public Way {
 public:
  WsWay(const Options& o, int fd, std::string peer, Millis now) : Way(o, Scheme::kWs, fd, std::move(peer), now) {}

 protected:
  // A browser opens connections ahead of need and may never use them: one
  // that sent nothing is closed at the deadline without a word.
  void TimedOut() override {
    if (in_.empty() && !answered_) return End();
    Way::TimedOut();
  }

  void Handshake(Millis) override {
    if (answered_) {
      // A page or a refusal on its way out; then the connection ends.
      if (!FlushCaller() || out_.empty()) End();
      return;
    }
    if (!Fill(kHttpHeadMax)) return in_.empty() ? End() : Fail("the browser left before its request");
    HttpRequest req;
    std::size_t used = 0;
    switch (ParseHttpRequest(in_, req, used)) {
      case HttpParse::kMore: return;
      case HttpParse::kBad: return Answer(Response("400 Bad Request", "text/plain", "Bad request.\n"));
      case HttpParse::kDone: break;
    }
    in_.erase(0, used);
    if (req.method != "GET") {
      return Answer(Response("405 Method Not Allowed", "text/plain", "Only GET.\n", "Allow: GET\r\n"));
    }
    if (req.target == "/") {
      return Answer(Response("200 OK", "text/html; charset=utf-8", g_page,
                             "X-Frame-Options: DENY\r\nContent-Security-Policy: default-src 'none'; "
                             "script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'\r\n"));
    }
    if (req.target != "/ws") return Answer(Response("404 Not Found", "text/plain", "Not found.\n"));
    std::string key = req.Header("sec-websocket-key");
    if (!HeaderHasToken(req.Header("upgrade"), "websocket") || !HeaderHasToken(req.Header("connection"), "upgrade") ||
        req.Header("sec-websocket-version") != "13" || key.size() != 24) {
      return Answer(Response("400 Bad Request", "text/plain", "A WebSocket, version 13.\n"));
    }
    // Another site's page must not call in with the browser's visitor.
    std::string origin = req.Header("origin");
    if (!SameOrigin(origin, req.Header("host"))) {
      Log("refused: a WebSocket from the foreign origin " + (origin.empty() ? "(none)" : origin));
      return Answer(Response("403 Forbidden", "text/plain", "Not from this page.\n"));
    }
    out_ = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           AcceptKey(key) + "\r\n\r\n";
    if (!FlushCaller()) return Fail("the browser left during the WebSocket handshake");
    Arrive("", "xterm");
    Frames();
  }

  bool ReadCaller() override {
    if (!Fill(kWsPayloadMax + 14)) return false;
    return Frames();
  }

  void SendCaller(std::string_view text) override { WriteWsFrame(kWsBinary, text, out_); }

  bool FlushCaller() override {
    while (!out_.empty()) {
      ssize_t n = send(socket_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        out_.erase(0, std::size_t(n));
      } else if (n < 0 && Retry(errno)) {
        return true;
      } else {
        out_.clear();
        return false;
      }
    }
    return true;
  }

  std::size_t CallerBacklog() const override { return out_.size(); }

  bool WantsCallerInput() const override { return Room() > 0 && in_.size() < kWsPayloadMax + 14; }

  void Hangup() override {
    WriteWsFrame(kWsClose, std::string("\x03\xe8", 2), out_);  // 1000: the call is over
    FlushCaller();
  }

 private:
  void Answer(std::string response) {
    out_ = std::move(response);
    answered_ = true;
    if (!FlushCaller() || out_.empty()) End();
  }

  void Log(const std::string& what) {
    LogLine(o_, board_text::LocalTime(std::time(nullptr)) + " " + what + " via ws from " + peer());
  }

  // Reads what the socket has, up to `limit` bytes held; false when the
  // browser has gone.
  bool Fill(std::size_t limit) {
    while (in_.size() < limit) {
      char buf[8192];
      std::size_t want = std::min(sizeof buf, limit - in_.size());
      ssize_t n = recv(socket_, buf, want, MSG_DONTWAIT);
      if (n < 0 && Retry(errno)) return true;
      if (n <= 0) return false;
      in_.append(buf, std::size_t(n));
    }
    return true;
  }

  // The frames that came, as far as the door has room; false once the
  // browser closed the WebSocket or broke its rules.
  bool Frames() {
    while (Room() > 0) {
      WsFrame f;
      std::size_t used = 0;
      const char* why = "";
      WsParse r = ReadWsFrame(in_, f, used, why);
      if (r == WsParse::kMore) return true;
      if (r == WsParse::kBad) {
        Log(std::string("ended: the browser sent ") + why);
        // 1009: too big to take; 1002: against the protocol.
        bool too_long = std::string_view(why) == "a frame too long";
        WriteWsFrame(kWsClose, std::string(too_long ? "\x03\xf1" : "\x03\xea", 2), out_);
        FlushCaller();
        return false;
      }
      in_.erase(0, used);
      unsigned char op = f.opcode == kWsContinuation ? message_ : f.opcode;
      if (f.opcode == kWsText || f.opcode == kWsBinary) message_ = f.opcode;
      switch (op) {
        case kWsBinary: Keys(f.payload); break;
        case kWsText:
          if (text_.size() + f.payload.size() <= kWsTextMax) text_ += f.payload;
          if (f.fin) {
            int columns = 0, rows = 0;
            if (ParseWindowMessage(text_, columns, rows)) Window(columns, rows);
            text_.clear();
          }
          break;
        case kWsPing: WriteWsFrame(kWsPong, f.payload, out_); break;
        case kWsClose:
          WriteWsFrame(kWsClose, f.payload.substr(0, 2), out_);
          FlushCaller();
          return false;
        default: break;  // a pong, or a continuation of nothing
      }
    }
    return true;
  }

  std::string in_;
  std::string out_;
  std::string text_;  // a text message being put together
  unsigned char message_ = kWsBinary;
  bool answered_ = false;
};

}  // namespace

bool PrepareWeb(const Options& o, std::string& error) {
  int fd = open(o.page.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read the browser's page " + o.page + ": " + std::strerror(errno);
    return false;
  }
  g_page.clear();
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) g_page.append(buf, std::size_t(n));
  close(fd);
  if (n < 0 || g_page.empty()) {
    error = "cannot read the browser's page " + o.page;
    return false;
  }
  return true;
}

std::unique_ptr<Way> NewWsWay(const Options& o, int fd, std::string peer, Millis now) {
  return std::make_unique<WsWay>(o, fd, std::move(peer), now);
}

}  // namespace board
