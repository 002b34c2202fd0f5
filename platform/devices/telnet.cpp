// The telnet protocol a server speaks to a BBS caller, as a pure codec.
#include "telnet.h"

#include <cstring>

namespace pc::telnet {

namespace {
constexpr u8 kCr = 13;
constexpr u8 kLf = 10;
constexpr u8 kNul = 0;

// Which side of an option a verb speaks of: WILL/WONT the sender's own,
// DO/DONT the receiver's.
bool SameSide(u8 a, u8 b) { return (a == kWill || a == kWont) == (b == kWill || b == kWont); }

// Where the command about this side of `option` waits in the queue, or
// npos. The queue holds what the host has not taken yet: whole commands
// (IAC verb option, or a subnegotiation up to its IAC SE), perhaps after
// the tail of one partly sent.
std::size_t FindQueued(const std::string& queue, u8 verb, u8 option) {
  std::size_t i = 0;
  while (i + 1 < queue.size()) {
    if (u8(queue[i]) != kIac) {
      ++i;
      continue;
    }
    u8 v = u8(queue[i + 1]);
    if (v >= kWill && v <= kDont && i + 2 < queue.size()) {
      if (u8(queue[i + 2]) == option && SameSide(v, verb)) return i;
      i += 3;
    } else if (v == kSb) {
      std::size_t se = i + 2;
      while (se + 1 < queue.size() && !(u8(queue[se]) == kIac && u8(queue[se + 1]) == kSe)) {
        se += u8(queue[se]) == kIac ? 2 : 1;
      }
      i = se + 2;
    } else {
      i += 2;
    }
  }
  return std::string::npos;
}

void Send(std::string& reply, u8 verb, u8 option) {
  // The queue holds at most one word about each side of each option, the
  // latest: a request repeated before the client reads needs no second
  // answer, and one switched back and forth is answered with where it
  // ended. So a client who floods requests and reads nothing grows no
  // queue, and never has to be left unread for it.
  std::size_t queued = FindQueued(reply, verb, option);
  if (queued != std::string::npos) {
    if (u8(reply[queued + 1]) == verb) return;
    reply.erase(queued, 3);
  }
  reply += char(kIac);
  reply += char(verb);
  reply += char(option);
}
}  // namespace

bool Codec::LocalSupported(u8 option) {
  return option == kOptBinary || option == kOptEcho || option == kOptSuppressGoAhead;
}

// The client may send binary and suppress go-ahead and report his window's
// size; his echoing would double every key the door echoes.
bool Codec::RemoteSupported(u8 option) {
  return option == kOptBinary || option == kOptSuppressGoAhead || option == kOptWindowSize;
}

Codec::Q* Codec::Local(u8 option) { return LocalSupported(option) ? &local_[option] : nullptr; }
Codec::Q* Codec::Remote(u8 option) {
  if (option == kOptWindowSize) return &naws_;
  return RemoteSupported(option) ? &remote_[option] : nullptr;
}

bool Codec::LocalEnabled(u8 option) const { return LocalSupported(option) && local_[option] == Q::kYes; }
bool Codec::RemoteEnabled(u8 option) const {
  if (option == kOptWindowSize) return naws_ == Q::kYes;
  return RemoteSupported(option) && remote_[option] == Q::kYes;
}

void Codec::Start(std::string& reply, bool ask_window) {
  for (u8 option : {kOptEcho, kOptSuppressGoAhead, kOptBinary}) {
    local_[option] = Q::kWantYes;
    Send(reply, kWill, option);
    if (RemoteSupported(option)) {
      remote_[option] = Q::kWantYes;
      Send(reply, kDo, option);
    }
  }
  if (!ask_window) return;
  naws_ = Q::kWantYes;
  Send(reply, kDo, kOptWindowSize);
}

void Codec::Adopt() {
  for (u8 option : {kOptEcho, kOptSuppressGoAhead, kOptBinary}) {
    local_[option] = Q::kYes;
    if (RemoteSupported(option)) remote_[option] = Q::kYes;
  }
}

void Codec::Negotiate(u8 verb, u8 option, std::string& reply) {
  bool asks_on = verb == kDo || verb == kWill;
  Q* q = (verb == kDo || verb == kDont) ? Local(option) : Remote(option);
  u8 yes = verb == kDo || verb == kDont ? kWill : kDo;
  u8 no = verb == kDo || verb == kDont ? kWont : kDont;
  if (!q) {
    // Never on: refuse a request, ignore a refusal.
    if (asks_on) Send(reply, no, option);
    return;
  }
  if (asks_on) {
    // An answer to our own offer needs no answer.
    if (*q == Q::kNo) Send(reply, yes, option);
    *q = Q::kYes;
  } else {
    if (*q == Q::kYes) Send(reply, no, option);
    *q = Q::kNo;
  }
  if (q == &naws_ && naws_ == Q::kNo) columns_ = rows_ = 0;
}

void Codec::Subnegotiation() {
  if (sb_len_ < 5 || sb_[0] != kOptWindowSize || naws_ != Q::kYes) return;
  columns_ = sb_[1] << 8 | sb_[2];
  rows_ = sb_[3] << 8 | sb_[4];
  naws_seen_ = true;
}

void Codec::Command(u8 b, std::string& data) {
  switch (b) {
    case kIac:
      data += char(kIac);
      state_ = State::kData;
      break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = b;
      state_ = State::kOption;
      break;
    case kSb:
      sb_len_ = 0;
      state_ = State::kSb;
      break;
    default: state_ = State::kData; break;  // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, SE
  }
}

void Codec::Decode(const u8* in, std::size_t n, std::string& data, std::string& reply) {
  for (std::size_t i = 0; i < n; ++i) {
    u8 b = in[i];
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (b == kNul || b == kLf) break;
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          data += char(b);
          if (b == kCr) state_ = State::kCr;
        }
        break;
      case State::kIac: Command(b, data); break;
      case State::kOption:
        Negotiate(verb_, b, reply);
        state_ = State::kData;
        break;
      case State::kSb:
        if (b == kIac) {
          state_ = State::kSbIac;
        } else if (sb_len_ < sizeof sb_) {
          sb_[sb_len_++] = b;
        }
        break;
      case State::kSbIac:
        if (b == kSe) {
          Subnegotiation();
          state_ = State::kData;
        } else if (b == kIac) {
          if (sb_len_ < sizeof sb_) sb_[sb_len_++] = kIac;
          state_ = State::kSb;  // an escaped 255 inside the subnegotiation
        } else {
          // A command inside an unfinished subnegotiation ends it.
          Command(b, data);
        }
        break;
    }
  }
}

void Codec::Encode(const u8* in, std::size_t n, std::string& out) {
  // Runs without an IAC go over whole; each IAC goes twice.
  const u8* end = in + n;
  while (in < end) {
    const u8* iac = static_cast<const u8*>(std::memchr(in, kIac, std::size_t(end - in)));
    const u8* stop = iac ? iac + 1 : end;
    out.append(reinterpret_cast<const char*>(in), std::size_t(stop - in));
    if (iac) out += char(kIac);
    in = stop;
  }
}

}  // namespace pc::telnet
