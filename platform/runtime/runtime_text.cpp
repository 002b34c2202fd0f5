// The text-file layer: a buffer in the file record and four driver hooks
// (open, in-out, flush, close) that the layer calls, so a program can plug
// in a driver of its own. The runtime's own driver works on DOS handles.
#include <algorithm>
#include <cstring>

#include "runtime.h"
#include "platform/dos/dos.h"

namespace pc::rt {

namespace {

// The runtime's I/O error numbers.
constexpr int kDiskWrite = 101;
constexpr int kNotAssigned = 102;
constexpr int kNotOpen = 103;
constexpr int kNotForInput = 104;
constexpr int kNotForOutput = 105;

constexpr u8 kCtrlZ = 0x1A;
// DOS's standard handles (input, output, error, aux, printer) stay open.
constexpr u16 kLastStdHandle = 4;

// A driver may point the record at a buffer of its own; the record's own
// buffer never holds more than its 128 bytes.
u8* Buf(TextRec& t) { return t.buf_ptr ? t.buf_ptr : t.buffer; }
u16 BufSize(TextRec& t) { return Buf(t) == t.buffer ? std::min<u16>(t.buf_size, sizeof t.buffer) : t.buf_size; }

// ---- the runtime's DOS driver ----------------------------------------------

int DosRead(TextRec& t) {
  u16 done = 0;
  t.buf_pos = 0;
  t.buf_end = 0;
  u16 err = dos::Read(t.handle, Buf(t), BufSize(t), done);
  if (err != dos::kOk) return err;
  t.buf_end = done;
  return 0;
}

int DosWrite(TextRec& t) {
  u16 n = t.buf_pos;
  t.buf_pos = 0;
  if (n == 0) return 0;
  u16 done = 0;
  u16 err = dos::Write(t.handle, Buf(t), n, done);
  if (err != dos::kOk) return err;
  // DOS reports a full disk as a short count.
  return done < n ? kDiskWrite : 0;
}

int DosClose(TextRec& t) {
  if (t.handle <= kLastStdHandle) return 0;
  u16 err = dos::Close(t.handle);
  return err;
}

// Opens for the mode the layer set: Reset reads (access read whatever
// FileMode says: a text file is only read), Rewrite creates, Append
// opens read/write at the end. An empty name is standard input or output,
// a device, so every write is flushed at once.
int DosOpen(TextRec& t) {
  bool output = t.mode != fmInput;
  if (t.name[0] == '\0') {
    t.handle = output ? 1 : 0;
  } else {
    u16 h = 0;
    u16 err = dos::kOk;
    if (t.mode == fmInput) {
      err = dos::Open(t.name, dos::kAccessRead, h);
    } else if (t.mode == fmOutput) {
      err = dos::Create(t.name, 0, h);
    } else {
      err = dos::Open(t.name, dos::kAccessReadWrite, h);
      if (err == dos::kOk) {
        u32 pos = 0;
        err = dos::Seek(h, 0, 2, pos);
        if (err != dos::kOk) dos::Close(h);
      }
    }
    if (err != dos::kOk) return err;
    t.handle = h;
  }
  if (t.mode == fmInOut) t.mode = fmOutput;
  t.inout_func = output ? DosWrite : DosRead;
  t.flush_func = output && t.name[0] == '\0' ? DosWrite : nullptr;
  t.close_func = DosClose;
  return 0;
}

// ---- the layer ---------------------------------------------------------------

bool IsKnownMode(u16 m) { return m == fmClosed || m == fmInput || m == fmOutput || m == fmInOut; }

void Open(TextRec& t, u16 mode) {
  if (!IsKnownMode(t.mode)) {
    InOutRes = kNotAssigned;
    return;
  }
  if (t.mode != fmClosed) CloseText(t);
  t.mode = mode;
  t.buf_pos = 0;
  t.buf_end = 0;
  int r = t.open_func ? t.open_func(t) : kNotAssigned;
  if (r != 0) {
    InOutRes = r;
    t.mode = fmClosed;
  }
}

// The error for a file that is not open the way the operation needs.
bool CheckInput(const TextRec& t) {
  if (t.mode == fmInput) return true;
  InOutRes = t.mode == fmOutput || t.mode == fmInOut ? kNotForInput : kNotOpen;
  return false;
}

bool CheckOutput(const TextRec& t) {
  if (t.mode == fmOutput) return true;
  InOutRes = t.mode == fmInput || t.mode == fmInOut ? kNotForOutput : kNotOpen;
  return false;
}

// The next byte without taking it; -1 at the end (no byte left, or Ctrl-Z).
int Peek(TextRec& t) {
  if (!CheckInput(t)) return -1;
  if (t.buf_pos >= t.buf_end) {
    int r = t.inout_func ? t.inout_func(t) : kNotOpen;
    if (r != 0) {
      InOutRes = r;
      return -1;
    }
    if (t.buf_pos >= t.buf_end) return -1;
  }
  u8 c = Buf(t)[t.buf_pos];
  return c == kCtrlZ ? -1 : c;
}

// Empties the buffer through the driver; false when that failed.
bool EmptyBuffer(TextRec& t) {
  if (t.buf_pos == 0) return true;
  int r = t.inout_func ? t.inout_func(t) : kNotOpen;
  if (r != 0) {
    InOutRes = r;
    return false;
  }
  return true;
}

bool Put(TextRec& t, std::string_view s) {
  u8* buf = Buf(t);
  u16 size = BufSize(t);
  for (char c : s) {
    // A driver that left the buffer full wrote nothing: a write error, not
    // a reason to run past the buffer.
    if (t.buf_pos >= size) {
      InOutRes = kDiskWrite;
      return false;
    }
    buf[t.buf_pos++] = u8(c);
    if (t.buf_pos >= size && !EmptyBuffer(t)) return false;
  }
  return true;
}

// Device files are flushed after every write call; files whose flush
// operation is nil keep what is in the buffer.
void FlushAfterWrite(TextRec& t) {
  if (!t.flush_func) return;
  int r = t.flush_func(t);
  if (r != 0) InOutRes = r;
}

}  // namespace

void SetTextBuf(TextRec& t, u8* buf, u16 size) {
  t.buf_ptr = buf;
  t.buf_size = size;
  t.buf_pos = 0;
  t.buf_end = 0;
}

void AssignText(TextRec& t, std::string_view name) {
  t.handle = 0xFFFF;
  t.mode = fmClosed;
  t.buf_size = sizeof t.buffer;
  t.private_ = 0;
  t.buf_pos = 0;
  t.buf_end = 0;
  t.buf_ptr = t.buffer;
  t.open_func = DosOpen;
  t.inout_func = nullptr;
  t.flush_func = nullptr;
  t.close_func = nullptr;
  std::memset(t.user_data, 0, sizeof t.user_data);
  std::size_t n = std::min<std::size_t>(name.size(), sizeof t.name - 1);
  std::memcpy(t.name, name.data(), n);
  t.name[n] = '\0';
}

void ResetText(TextRec& t) { Open(t, fmInput); }
void RewriteText(TextRec& t) { Open(t, fmOutput); }
void AppendText(TextRec& t) { Open(t, fmInOut); }

void CloseText(TextRec& t) {
  if (t.mode != fmInput && t.mode != fmOutput && t.mode != fmInOut) {
    InOutRes = kNotOpen;
    return;
  }
  if (t.mode == fmOutput) EmptyBuffer(t);
  int r = t.close_func ? t.close_func(t) : 0;
  if (r != 0) InOutRes = r;
  t.mode = fmClosed;
}

void FlushText(TextRec& t) {
  if (!CheckOutput(t)) return;
  EmptyBuffer(t);
}

bool EofText(TextRec& t) { return Peek(t) < 0; }

int PeekChar(TextRec& t) { return Peek(t); }

int ReadChar(TextRec& t) {
  int c = Peek(t);
  if (c >= 0) ++t.buf_pos;
  return c;
}

std::size_t ReadLineText(TextRec& t, char* out, std::size_t limit) {
  if (!CheckInput(t)) return 0;
  const u8* buf = Buf(t);
  std::size_t n = 0;
  while (n < limit && t.buf_pos < t.buf_end) {
    u8 c = buf[t.buf_pos];
    if (c == 0x0D || c == 0x0A || c == kCtrlZ) break;
    out[n++] = char(c);
    ++t.buf_pos;
  }
  return n;
}

void WriteText(TextRec& t, std::string_view s) {
  if (!CheckOutput(t)) return;
  if (Put(t, s)) FlushAfterWrite(t);
}

void WriteLnText(TextRec& t, std::string_view s) {
  if (!CheckOutput(t)) return;
  if (Put(t, s) && Put(t, "\r\n")) FlushAfterWrite(t);
}

// ---- standard output ----------------------------------------------------------

namespace {

TextRec& OutputRec() {
  static TextRec out;
  return out;
}

bool g_output_ready = false;

}  // namespace

TextRec& Output() {
  TextRec& out = OutputRec();
  if (!g_output_ready) {
    g_output_ready = true;
    AssignText(out, "");
    RewriteText(out);
  }
  return out;
}

void WriteOutput(std::string_view s) { WriteText(Output(), s); }

// Back to a fresh Output on the next use (tests, a new boot).
void ResetTextRuntime() { g_output_ready = false; }

}  // namespace pc::rt
