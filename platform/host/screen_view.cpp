// The screen view on the sysop's terminal: a device that looks at video
// memory at most every 15 ms of host time (less often on a terminal that
// is slow to take its frames) (and always before the machine
// blocks), and only when the cells, the cursor or the mode changed since
// the last look takes a frame and writes what changed to stdout; it rings
// the bell for each burst of speaker tones. The terminal's size is asked
// for with each frame drawn, once a second when nothing changes, and at
// once when the terminal says it changed (SIGWINCH, which also ends an idle
// wait). No alternate screen: the last frame stays standing when the door
// ends, as it would on a DOS screen.
#include "platform/host/screen_view.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/bios/speaker.h"
#include "platform/bios/video.h"
#include "platform/core/machine.h"
#include "platform/core/stderr_lines.h"
#include "platform/core/memory.h"

namespace pc {
namespace host {
namespace {

// Set by SIGWINCH: the terminal changed size, so the next look asks for it.
volatile sig_atomic_t g_resized = 0;
void OnResize(int) { g_resized = 1; }

constexpr std::int64_t kFrameIntervalMicros = 15000;
constexpr std::int64_t kSizeCheckMicros = 1000000;

void WriteAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n > 0) {
      done += std::size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;  // the terminal went away; nothing more to show
    }
  }
}

class ScreenView : public Device {
 public:
  void Service() override {
    if (!paused_ && HostMonotonicMicros() - last_frame_ >= interval_) Draw();
  }
  void BeforeBlock() override {
    if (!paused_) Draw();
  }
  void Pause() {
    if (paused_) return;
    Finish();
    paused_ = true;
  }
  void Resume() {
    if (!paused_) return;
    paused_ = false;
    renderer_.Restart();
    cells_.clear();
    Draw();
  }

  // A line for the sysop on stderr, which is this terminal: kept off the
  // drawn screen. While a child program has the terminal it goes as it is.
  void Notice(std::string_view line) {
    if (paused_) {
      WriteAll(STDERR_FILENO, std::string(line) + "\n");
      return;
    }
    int rows, cols;
    TerminalSize(rows, cols);
    WriteAll(STDERR_FILENO, renderer_.Notice(line, rows, cols));
  }

  // At the end: every line shown while the screen was drawn, again below
  // the screen that stays standing.
  void FinishNotices() { WriteAll(STDERR_FILENO, renderer_.FinishNotices()); }

  void Draw() {
    last_frame_ = HostMonotonicMicros();
    bool ring = SpeakerTakeRing();
    if (!ring && Unchanged()) {
      if (!g_resized && last_frame_ - last_size_check_ < kSizeCheckMicros) return;
      const int was_rows = known_rows_, was_cols = known_cols_;
      int rows, cols;
      TerminalSize(rows, cols);
      if (rows == was_rows && cols == was_cols) return;
    }
    Redraw(ring);
  }

  // What changed goes out.
  void Redraw(bool ring) {
    int rows, cols;
    TerminalSize(rows, cols);
    std::string out = renderer_.Render(CaptureScreen(), rows, cols);
    if (ring) out += '\a';
    if (out.empty()) return;
    WriteAll(STDOUT_FILENO, out);
    // A terminal slower than the door (it takes long to take a frame) gets
    // fewer frames, so the door spends most of its time on the caller: the
    // next frame waits three times as long as this one took to go out.
    std::int64_t took = HostMonotonicMicros() - last_frame_;
    interval_ = took * 3 > kFrameIntervalMicros ? took * 3 : kFrameIntervalMicros;
  }

  void Finish() {
    Draw();
    int rows, cols;
    TerminalSize(rows, cols);
    WriteAll(STDOUT_FILENO, renderer_.Finish(rows));
  }

 private:
  // Whether video memory, the cursor and the mode are as at the last look
  // (and remembers them as they are now). Video memory is compared only
  // when something may have written it since.
  bool Unchanged() {
    const std::size_t bytes = std::size_t(VideoRows()) * std::size_t(VideoColumns()) * 2;
    const u8* mem = MemView(VideoCell(0, 0));
    const int state[] = {VideoMode(), VideoRows(), VideoColumns(), CursorCol(), CursorRow(), CursorHidden() ? 1 : 0,
                         CursorStartLine(), CursorEndLine()};
    const bool written = g_video_writes != writes_seen_;
    writes_seen_ = g_video_writes;
    bool same = cells_.size() == bytes && (!written || std::memcmp(cells_.data(), mem, bytes) == 0) &&
                std::equal(std::begin(state), std::end(state), state_);
    if (!same) {
      cells_.assign(mem, mem + bytes);
      std::memcpy(state_, state, sizeof state);
    }
    return same;
  }

  void TerminalSize(int& rows, int& cols) {
    g_resized = 0;
    last_size_check_ = HostMonotonicMicros();
    TerminalSizeNow(rows, cols);
    known_rows_ = rows;
    known_cols_ = cols;
  }

  static void TerminalSizeNow(int& rows, int& cols) {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      rows = ws.ws_row;
      cols = ws.ws_col;
    } else {
      rows = VideoRows();
      cols = VideoColumns();
    }
  }

  ScreenRenderer renderer_;
  std::int64_t last_frame_ = 0;
  std::int64_t interval_ = kFrameIntervalMicros;
  std::int64_t last_size_check_ = 0;
  int known_rows_ = 0, known_cols_ = 0;
  std::vector<u8> cells_;
  u32 writes_seen_ = 0;
  int state_[8] = {};
  bool paused_ = false;
};

ScreenView* g_view = nullptr;
// The view shows stderr's lines itself only when stderr is its terminal.
bool g_stderr_on_view = false;

bool SameTerminal(int a, int b) {
  struct stat sa {}, sb {};
  return ::isatty(a) && ::isatty(b) && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

void ScreenViewPause() {
  if (g_view) g_view->Pause();
}

void ScreenViewResume() {
  if (g_view) g_view->Resume();
}

bool ScreenViewShowing() { return g_view != nullptr; }

ScreenFrame CaptureScreen() {
  ScreenFrame f;
  f.rows = VideoRows();
  f.cols = VideoColumns();
  f.cells.resize(std::size_t(f.rows) * f.cols);
  const u8* mem = MemView(VideoCell(0, 0));
  for (std::size_t i = 0; i < f.cells.size(); ++i) f.cells[i] = u16(mem[2 * i] | (mem[2 * i + 1] << 8));
  f.cursor_col = CursorCol();
  f.cursor_row = CursorRow();
  f.cursor_hidden = CursorHidden();
  // Two or three scan lines at the bottom are the underline cursor; more
  // is a block (the half block included).
  f.cursor_underline = (CursorEndLine() & 0x1F) - (CursorStartLine() & 0x1F) <= 2;
  f.mono = VideoMode() == 7;
  return f;
}

}  // namespace host

void ScreenViewAttach() {
  if (!::isatty(STDOUT_FILENO)) return;
  auto view = std::make_shared<host::ScreenView>();
  Pc().AddDevice(view.get());
  host::g_view = view.get();
  // SA_RESTART: a read or write the signal meets goes on; the idle wait
  // still ends, as a wait always does on a signal.
  struct sigaction resize {}, before {};
  resize.sa_handler = host::OnResize;
  resize.sa_flags = SA_RESTART;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, &before);
  host::g_stderr_on_view = host::SameTerminal(STDOUT_FILENO, STDERR_FILENO);
  view->Draw();
  const std::vector<std::string> early = TakeEarlyStderrLines();
  if (host::g_stderr_on_view) {
    // What was said before the first frame cleared the terminal is shown
    // below it, and what is said from now on is shown on the view.
    for (const std::string& line : early) view->Notice(line);
    ShowStderrLinesOn([](std::string_view line) {
      if (host::g_view) host::g_view->Notice(line);
    });
  }
  Pc().AtShutdown([view, before] {
    sigaction(SIGWINCH, &before, nullptr);
    ShowStderrLinesOn(nullptr);
    host::g_view = nullptr;
    view->Resume();
    view->Finish();
    if (host::g_stderr_on_view) view->FinishNotices();
    Pc().RemoveDevice(view.get());
  });
}

void ScreenDumpAtExitFromEnv() {
  const char* path = std::getenv("QUILLON_SCREEN_DUMP");
  if (!path || !*path) return;
  std::string file = path;
  Pc().AtShutdown([file] {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) {
      std::fprintf(stderr, "quillon: cannot write the screen dump to %s\n", file.c_str());
      return;
    }
    std::string dump = ScreenDump();
    std::fwrite(dump.data(), 1, dump.size(), f);
    std::fclose(f);
  });
}

}  // namespace pc
