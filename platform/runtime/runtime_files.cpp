// Typed record files over DOS handles: fixed-size records, read and written
// in whole records, every failure left in InOutRes for the I/O check.
#include <algorithm>
#include <cstring>

#include "runtime.h"
#include "platform/dos/dos.h"

namespace pc::rt {

// Read/write with compatibility sharing until the door says otherwise
// (FilesTest.ResetOpensWithFileModeAndFileModeStartsReadWrite).
u8 FileMode = 2;

namespace {

// The runtime's I/O error numbers.
constexpr int kReadPastEnd = 100;
constexpr int kDiskWrite = 101;
constexpr int kNotOpen = 103;

bool IsOpen(const FileRec& f) { return f.mode == fmInOut; }

void CopyName(char (&dst)[80], std::string_view name) {
  std::size_t n = std::min<std::size_t>(name.size(), sizeof dst - 1);
  std::memcpy(dst, name.data(), n);
  dst[n] = '\0';
}

// DOS moves at most 64K-1 bytes per call; a long transfer goes in pieces.
constexpr u32 kChunk = 0xFFF0;

// Reset and Rewrite of a file that is still open close it first: the
// handle is not left behind.
void CloseIfOpen(FileRec& f) {
  if (IsOpen(f)) {
    dos::Close(f.handle);
    f.mode = fmClosed;
  }
}

}  // namespace

void Assign(FileRec& f, std::string_view name) {
  f.handle = 0;
  f.mode = fmClosed;
  f.rec_size = 128;
  CopyName(f.name, name);
}

void Reset(FileRec& f, u16 rec_size) {
  CloseIfOpen(f);
  u16 h = 0;
  u16 err = dos::Open(f.name, FileMode, h);
  if (err != dos::kOk) {
    InOutRes = err;
    return;
  }
  f.handle = h;
  f.mode = fmInOut;
  f.rec_size = rec_size;
}

void Rewrite(FileRec& f, u16 rec_size) {
  CloseIfOpen(f);
  u16 h = 0;
  u16 err = dos::Create(f.name, 0, h);
  if (err != dos::kOk) {
    InOutRes = err;
    return;
  }
  f.handle = h;
  f.mode = fmInOut;
  f.rec_size = rec_size;
}

void Seek(FileRec& f, u32 record) {
  if (!IsOpen(f)) {
    InOutRes = kNotOpen;
    return;
  }
  u32 pos = 0;
  u16 err = dos::Seek(f.handle, i32(record * f.rec_size), 0, pos);
  if (err != dos::kOk) InOutRes = err;
}

namespace {

// Moves records in pieces DOS can take; a short count ends the transfer
// with `short_error` (past the end on reading, a full disk on writing).
template <typename Byte, typename DosCall>
void Transfer(FileRec& f, Byte* p, u16 records, DosCall call, int short_error) {
  if (!IsOpen(f)) {
    InOutRes = kNotOpen;
    return;
  }
  u32 left = u32(records) * f.rec_size;
  while (left > 0) {
    u16 want = u16(std::min(left, kChunk));
    u16 done = 0;
    u16 err = call(f.handle, p, want, done);
    if (err != dos::kOk) {
      InOutRes = err;
      return;
    }
    if (done < want) {
      InOutRes = short_error;
      return;
    }
    p += done;
    left -= done;
  }
}

}  // namespace

void BlockRead(FileRec& f, void* buf, u16 records) {
  Transfer(f, static_cast<u8*>(buf), records, dos::Read, kReadPastEnd);
}

// DOS reports a full disk as a short count, not as an error.
void BlockWrite(FileRec& f, const void* buf, u16 records) {
  Transfer(f, static_cast<const u8*>(buf), records, dos::Write, kDiskWrite);
}

void Close(FileRec& f) {
  if (!IsOpen(f)) {
    InOutRes = kNotOpen;
    return;
  }
  u16 err = dos::Close(f.handle);
  f.mode = fmClosed;
  if (err != dos::kOk) InOutRes = err;
}

}  // namespace pc::rt
