// The board's side of the telnet line it gives the door for a caller who
// came by SSH, RLogin or the browser: the board is the telnet client, so
// the caller's window size and terminal type reach the door as a telnet
// caller's do. A pure codec; the bytes go wherever the board sends them.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/devices/devices.h"

namespace board {

class DoorLine {
 public:
  // The caller's keys, for the door (IAC doubled).
  void FromCaller(std::string_view keys);
  // The caller's window; sent now when the door has asked for it, else
  // when it asks. 0 is unknown.
  void SetWindow(int columns, int rows);
  void SetTerminal(std::string_view type) { terminal_ = type; }
  // Bytes from the door: the text for the caller is appended to `text`,
  // answers to the door's negotiation go to the door's queue. Sequences
  // may be split anywhere between calls.
  void FromDoor(const pc::u8* in, std::size_t n, std::string& text);

  // What waits to be sent to the door; the sender erases what it sent.
  std::string& ToDoor() { return to_door_; }
  const std::string& ToDoor() const { return to_door_; }

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  enum class State : pc::u8 { kData, kIac, kOption, kSb, kSbIac };
  void Negotiate(pc::u8 verb, pc::u8 option);
  void Subnegotiation();
  void SendWindow();

  State state_ = State::kData;
  pc::u8 verb_ = 0;
  bool naws_ = false;  // the door asked for the window size
  int columns_ = 0;
  int rows_ = 0;
  std::string terminal_;
  std::string sb_;  // the door's subnegotiation being read (kept short)
  std::string to_door_;
};

}  // namespace board
