// What a caller saw, kept as an asciicast v2 file for the sysop to play
// again (asciinema play, quillon-apps replay): the board's and the door's
// text as the caller's terminal got it, with the times of the call and his
// window's size, as UTF-8 whatever character set the door sent him.
#pragma once
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tools/quillon-board/board.h"

namespace board {

class CallRecording {
 public:
  CallRecording() = default;
  ~CallRecording() { Close(); }
  CallRecording(const CallRecording&) = delete;
  CallRecording& operator=(const CallRecording&) = delete;

  // Starts BOARDDIR/recordings/<date>-<time>-node<n>.cast (mode 0600) at
  // `start`; older recordings past --record-keep go first. False with a
  // message; the call goes on unrecorded.
  bool Open(const Options& o, int node, std::time_t start, Millis now, std::string& error);
  bool IsOpen() const { return fd_ >= 0; }
  // "recordings/NAME.cast", for calls.log.
  const std::string& Name() const { return name_; }

  // The caller's window; the file's header waits for it a little (a
  // telnet client tells it just after the connect), then takes 80x24.
  void Window(int columns, int rows, Millis now);
  // Bytes for the caller's terminal, telnet already taken out: plain ASCII
  // and the door's text in code page 437 or, for a caller whose terminal
  // the door found to take UTF-8, in UTF-8.
  void Output(std::string_view bytes, Millis now);
  // Everything held goes to the file, which is closed.
  void Close();

 private:
  enum class Charset { kUnknown, kCp437, kUtf8 };
  void Decide(bool at_end, Millis now);
  void Emit(std::string_view bytes, Millis at);
  void WriteHeader();
  void Append(const std::string& line);
  std::string Converted(std::string_view bytes);

  int fd_ = -1;
  int node_ = -1;
  std::string name_;
  std::time_t start_ = 0;
  Millis opened_ = 0;
  long long max_bytes_ = 0;
  long long written_ = 0;
  bool cut_ = false;
  int columns_ = 0, rows_ = 0;
  bool header_done_ = false;
  Charset charset_ = Charset::kUnknown;
  Millis first_high_ = -1;  // when the first byte past ASCII came
  // Output held back until the header is out and the character set known.
  struct Held {
    Millis at;
    std::string bytes;
  };
  std::vector<Held> held_;
  std::size_t held_size_ = 0;
  std::string carry_;  // the start of a UTF-8 character the next bytes end
  // How far the held text has been read for the character set.
  std::string scan_;
  std::size_t scan_held_ = 0, scan_at_ = 0;
  int good_ = 0, bad_ = 0;
};

// Removes recordings older than `keep_days` from BOARDDIR/recordings/.
void PruneRecordings(const Options& o);

}  // namespace board
