// The board's telnet side of the line it gives the door for a caller.
#include "tools/quillon-board/door_line.h"

#include "platform/devices/devices.h"

namespace board {
namespace {

using namespace pc::telnet;
constexpr pc::u8 kOptTerminalType = 24;
constexpr pc::u8 kTtypeIs = 0, kTtypeSend = 1;

// What the board, as the door's telnet client, does itself: send binary,
// suppress go-ahead, report the window and the terminal type.
bool WeDo(pc::u8 option) {
  return option == kOptBinary || option == kOptSuppressGoAhead || option == kOptWindowSize ||
         option == kOptTerminalType;
}
// What it lets the door do: echo (the caller's own terminal does not),
// binary and no go-ahead.
bool DoorMay(pc::u8 option) {
  return option == kOptBinary || option == kOptEcho || option == kOptSuppressGoAhead;
}

void Put(std::string& out, pc::u8 verb, pc::u8 option) {
  out += char(kIac);
  out += char(verb);
  out += char(option);
}

// A subnegotiation's data with its IAC doubled.
void PutEscaped(std::string& out, pc::u8 b) {
  out += char(b);
  if (b == kIac) out += char(kIac);
}

}  // namespace

void DoorLine::FromCaller(std::string_view keys) {
  Codec::Encode(reinterpret_cast<const pc::u8*>(keys.data()), keys.size(), to_door_);
}

void DoorLine::SetWindow(int columns, int rows) {
  if (columns == columns_ && rows == rows_) return;
  columns_ = columns;
  rows_ = rows;
  if (naws_) SendWindow();
}

void DoorLine::SendWindow() {
  if (columns_ <= 0 && rows_ <= 0) return;
  to_door_ += char(kIac);
  to_door_ += char(kSb);
  to_door_ += char(kOptWindowSize);
  for (int v : {columns_, rows_}) {
    v = v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v;
    PutEscaped(to_door_, pc::u8(v >> 8));
    PutEscaped(to_door_, pc::u8(v & 0xFF));
  }
  to_door_ += char(kIac);
  to_door_ += char(kSe);
}

// Every request is answered, each time it comes: the door's side answers
// only what changes its state, so the two never loop.
void DoorLine::Negotiate(pc::u8 verb, pc::u8 option) {
  switch (verb) {
    case kDo:
      Put(to_door_, WeDo(option) ? kWill : kWont, option);
      if (option == kOptWindowSize) {
        naws_ = true;
        SendWindow();
      }
      break;
    case kDont:
      Put(to_door_, kWont, option);
      if (option == kOptWindowSize) naws_ = false;
      break;
    case kWill: Put(to_door_, DoorMay(option) ? kDo : kDont, option); break;
    case kWont: Put(to_door_, kDont, option); break;
  }
}

void DoorLine::Subnegotiation() {
  if (sb_.size() < 2 || pc::u8(sb_[0]) != kOptTerminalType || pc::u8(sb_[1]) != kTtypeSend) return;
  to_door_ += char(kIac);
  to_door_ += char(kSb);
  to_door_ += char(kOptTerminalType);
  to_door_ += char(kTtypeIs);
  for (char c : terminal_.empty() ? std::string("UNKNOWN") : terminal_) PutEscaped(to_door_, pc::u8(c));
  to_door_ += char(kIac);
  to_door_ += char(kSe);
}

void DoorLine::FromDoor(const pc::u8* in, std::size_t n, std::string& text) {
  for (std::size_t i = 0; i < n; ++i) {
    pc::u8 b = in[i];
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          text += char(b);
        }
        break;
      case State::kIac:
        if (b == kIac) {
          text += char(kIac);
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          sb_.clear();
          state_ = State::kSb;
        } else {
          state_ = State::kData;
        }
        break;
      case State::kOption:
        Negotiate(verb_, b);
        state_ = State::kData;
        break;
      case State::kSb:
        if (b == kIac) {
          state_ = State::kSbIac;
        } else if (sb_.size() < 8) {
          sb_ += char(b);
        }
        break;
      case State::kSbIac:
        if (b == kSe) {
          Subnegotiation();
          state_ = State::kData;
        } else {
          if (b == kIac && sb_.size() < 8) sb_ += char(kIac);
          state_ = b == kIac ? State::kSb : State::kData;
        }
        break;
    }
  }
}

}  // namespace board
