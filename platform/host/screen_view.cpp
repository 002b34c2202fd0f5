// The screen view on the sysop's terminal: a device that takes a frame of
// video memory at most every 15 ms of host time (and always before the
// machine blocks), writes what changed to stdout and rings the bell for
// each burst of speaker tones. No alternate screen: the last frame stays
// standing when the door ends, as it would on a DOS screen.
#include "platform/host/screen_view.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/speaker.h"
#include "platform/video.h"

namespace pc {
namespace host {
namespace {

constexpr std::int64_t kFrameIntervalMicros = 15000;

std::int64_t MonotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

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
    if (!paused_ && MonotonicMicros() - last_frame_ >= kFrameIntervalMicros) Draw();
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
    renderer_ = ScreenRenderer();
    Draw();
  }

  void Draw() {
    last_frame_ = MonotonicMicros();
    int rows, cols;
    TerminalSize(rows, cols);
    std::string out = renderer_.Render(CaptureScreen(), rows, cols);
    if (SpeakerTakeRing()) out += '\a';
    if (!out.empty()) WriteAll(STDOUT_FILENO, out);
  }

  void Finish() {
    Draw();
    int rows, cols;
    TerminalSize(rows, cols);
    WriteAll(STDOUT_FILENO, renderer_.Finish(rows));
  }

 private:
  static void TerminalSize(int& rows, int& cols) {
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
  bool paused_ = false;
};

ScreenView* g_view = nullptr;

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
  const u8* mem = MemAt(VideoCell(0, 0));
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
  view->Draw();
  Pc().AtShutdown([view] {
    host::g_view = nullptr;
    view->Resume();
    view->Finish();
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
