// A host line in memory, for tests: the test plays the caller on the far
// end. It pushes bytes in, reads what the door sent, drops the carrier, or
// stops reading so that the door's output fills up the line.
#pragma once
#include <cstddef>
#include <deque>
#include <limits>
#include <string>
#include <string_view>

#include "host_line.h"

namespace pc {

class MemoryLine : public HostLine {
 public:
  MemoryLine() = default;

  // ---- the caller's side ----
  // Bytes the caller types; they wait in the line until the UART takes them.
  void CallerSends(std::string_view bytes);
  // Everything the door sent since the last call.
  std::string TakeSent();
  // How many bytes the caller sent that the UART has not taken yet.
  std::size_t Unread() const { return incoming_.size(); }
  // The caller stops reading: the line takes at most `bytes` more until
  // TakeSent empties it. SIZE_MAX (the default) reads everything at once.
  void SetReceiveWindow(std::size_t bytes);
  // The connection goes down (the caller hangs up) or comes back.
  void SetCarrier(bool up);
  void SetDataSetReady(bool on);
  void SetRing(bool on);

  // What the door does to the line.
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  int hangups() const { return hangups_; }  // DTR drops that ended a call

  // ---- HostLine ----
  std::size_t Read(u8* buf, std::size_t limit) override;
  bool Write(const u8* data, std::size_t n) override;
  bool CanWrite() const override;
  LineSignals Signals() const override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override { rts_ = on; }
  int PollFd() const override { return -1; }
  short PollEvents() const override { return 0; }
  void Service() override {}

 private:
  std::deque<u8> incoming_;
  std::string sent_;
  std::size_t window_ = std::numeric_limits<std::size_t>::max();
  bool carrier_ = true;
  bool dsr_ = true;
  bool ring_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  int hangups_ = 0;
};

}  // namespace pc
