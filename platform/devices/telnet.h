// The telnet protocol as a server speaks it to a BBS caller, as a pure codec
// (no I/O): the opening offers, answers to the client's negotiation, IAC
// stripped from the input and escaped on output, and the client's line ends
// CR NUL and CR LF delivered as the CR a modem caller's Enter sends.
#pragma once
#include <cstddef>
#include <string>

#include "platform/core/types.h"

namespace pc::telnet {

constexpr u8 kSe = 240;
constexpr u8 kSb = 250;
constexpr u8 kWill = 251;
constexpr u8 kWont = 252;
constexpr u8 kDo = 253;
constexpr u8 kDont = 254;
constexpr u8 kIac = 255;

constexpr u8 kOptBinary = 0;
constexpr u8 kOptEcho = 1;
constexpr u8 kOptSuppressGoAhead = 3;
constexpr u8 kOptWindowSize = 31;  // NAWS: the client reports his window's size

class Codec {
 public:
  // The server's offers at connect, appended to `reply`: WILL ECHO (the door
  // echoes), WILL and DO SUPPRESS-GO-AHEAD, WILL and DO BINARY, and DO NAWS
  // (the client's window size) unless `ask_window` is false: a board that
  // hands the connection to a door leaves that question to the door, since
  // a client answers it only once.
  void Start(std::string& reply, bool ask_window = true);
  // In place of Start on a connection a board has already negotiated: the
  // options Start would offer count as agreed, and nothing is sent.
  void Adopt();
  // Bytes from the client: the caller's data is appended to `data` (never
  // more bytes than came in), the answers to his negotiation to `reply`.
  // Sequences may be split anywhere between calls. `reply` is the queue of
  // answers the client has not been sent yet: it keeps one answer about
  // each side of each option, the latest, so a request repeated while its
  // answer still waits there is not answered twice and a client who floods
  // requests and reads nothing grows no queue.
  void Decode(const u8* in, std::size_t n, std::string& data, std::string& reply);
  // Bytes for the client, with IAC doubled.
  static void Encode(const u8* in, std::size_t n, std::string& out);

  // Whether an option is on for this side (WILL accepted) or the client's
  // (DO accepted).
  bool LocalEnabled(u8 option) const;
  bool RemoteEnabled(u8 option) const;

  // The client's window as his last NAWS report gave it; 0 when he has not
  // sent one (or sent 0: size unknown).
  int WindowColumns() const { return columns_; }
  int WindowRows() const { return rows_; }
  // True from the NAWS request until the client refuses it or reports a
  // size.
  bool WindowSizePending() const { return naws_ == Q::kWantYes || (naws_ == Q::kYes && !naws_seen_); }

 private:
  // Each side of each option we support: off, on, or offered and not yet
  // answered (so an answer to our own offer is not answered again).
  enum class Q : u8 { kNo, kYes, kWantYes };
  enum class State : u8 { kData, kCr, kIac, kOption, kSb, kSbIac };

  static bool LocalSupported(u8 option);
  static bool RemoteSupported(u8 option);
  Q* Local(u8 option);
  Q* Remote(u8 option);
  void Negotiate(u8 verb, u8 option, std::string& reply);
  void Command(u8 b, std::string& data);
  void Subnegotiation();

  State state_ = State::kData;
  u8 verb_ = 0;
  Q local_[4] = {Q::kNo, Q::kNo, Q::kNo, Q::kNo};   // by option: BINARY, ECHO, -, SGA
  Q remote_[4] = {Q::kNo, Q::kNo, Q::kNo, Q::kNo};
  Q naws_ = Q::kNo;
  bool naws_seen_ = false;
  int columns_ = 0;
  int rows_ = 0;
  // The subnegotiation being read, escapes undone; longer ones are cut
  // (only NAWS is read, five bytes).
  u8 sb_[8] = {};
  std::size_t sb_len_ = 0;
};

}  // namespace pc::telnet
