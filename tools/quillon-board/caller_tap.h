// A caller's telnet line passed through the board byte for byte, so that
// what he sees can be recorded: the board and then the door talk to one end
// of a socket pair as they would to his line, and the tap moves the bytes
// between its other end and his line, unchanged, both ways. His line is his
// socket when he came by telnet, else the end of the line his way in keeps
// (which speaks telnet to the door for him). The recording gets the door's
// text with the telnet commands taken out, and his window size.
#pragma once
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/devices/devices.h"
#include "tools/quillon-board/board.h"
#include "tools/quillon-board/recording.h"

namespace board {

class CallerTap {
 public:
  // Takes over the caller's socket; -1 fd in BoardEnd() when the pair
  // could not be made (error says why, the socket is left as it was).
  CallerTap(int caller_fd, std::string& error);
  ~CallerTap();
  CallerTap(const CallerTap&) = delete;
  CallerTap& operator=(const CallerTap&) = delete;

  // The socket the board uses for the caller instead of his own.
  int BoardEnd() const { return board_end_; }
  void Record(std::shared_ptr<CallRecording> r) { recording_ = std::move(r); }

  void Want(std::vector<pollfd>& fds) const;
  Millis Deadline() const { return closing_deadline_ ? closing_deadline_ : NowMillis() + 60000; }
  // Moves what can be moved now, never waiting.
  void Step(Millis now);
  // Both sides are closed.
  bool Done() const { return caller_ < 0 && pair_ < 0; }

 private:
  void FromCaller(Millis now);
  void FromBoard(Millis now);
  // Sends what `fd` takes now; false when the other side is gone.
  bool Flush(int fd, std::string& out);
  void Strip(const char* in, std::size_t n, std::string& text);
  void CloseAll();

  int caller_ = -1;      // his socket
  int pair_ = -1;        // our end of the pair
  int board_end_ = -1;   // the board's end: the board's to close
  std::string to_caller_, to_board_;
  bool caller_eof_ = false, board_eof_ = false;
  bool caller_shut_ = false, board_shut_ = false;
  Millis closing_deadline_ = 0;
  std::shared_ptr<CallRecording> recording_;
  pc::telnet::Codec caller_telnet_;  // reads his window size on the way
  enum class Telnet { kData, kIac, kOption, kSb, kSbIac } strip_ = Telnet::kData;
};

}  // namespace board
