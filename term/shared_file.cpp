// Text files opened with a DOS sharing mode, so other nodes can read too.
#include "term/shared_file.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos.h"

pc::u8 FileOpenMode = 0x02;

namespace {

using pc::rt::TextRec;

// Stored low byte first; SharedOpenMode joins the two bytes again.
void StoreOpenMode(TextRec& f, pc::u16 mode) {
  f.user_data[0] = pc::u8(mode);
  f.user_data[1] = pc::u8(mode >> 8);
}

// Create cannot give a sharing mode, so a new file is closed and opened
// again with the mode wanted.
pc::u16 CreateAndReopen(TextRec& f, pc::u8 mode) {
  pc::u16 h = 0xFFFF;
  pc::u16 err = pc::dos::Create(f.name, 0, h);
  if (err) return err;
  err = pc::dos::Close(h);
  if (err) return err;
  return pc::dos::Open(f.name, mode, f.handle);
}

}  // namespace

void SetFileSharing(bool allow_read, bool allow_write) {
  pc::u8 sharing;
  if (allow_read && allow_write) sharing = 0x40;
  else if (allow_read) sharing = 0x20;
  else if (allow_write) sharing = 0x30;
  else sharing = 0x10;
  FileOpenMode = pc::u8(0x02 + sharing);
}

void AssignShared(TextRec& file, std::string_view name, bool allow_read, bool allow_write) {
  SetFileSharing(allow_read, allow_write);
  file = TextRec{};
  file.handle = 0xFFFF;
  file.mode = pc::rt::fmClosed;
  file.buf_size = 128;
  file.buf_ptr = file.buffer;
  file.open_func = SharedOpen;
  // 79 characters leave room for the terminating zero in the name field.
  std::size_t n = std::min<std::size_t>(name.size(), 79);
  std::memcpy(file.name, name.data(), n);
  file.name[n] = '\0';
}

int SharedOpen(TextRec& file) {
  pc::u8 access = file.mode == pc::rt::fmInput ? 0 : file.mode == pc::rt::fmOutput ? 1 : 2;
  // The mask drops the access bits of FileOpenMode: 42h gives 40h for input, 41h for output and
  // 42h for anything else.
  pc::u8 mode = pc::u8((FileOpenMode & 0xF8) + access);
  StoreOpenMode(file, mode);
  pc::u16 err = 0;
  if (file.mode == pc::rt::fmInput) {
    err = pc::dos::Open(file.name, mode, file.handle);
    file.inout_func = SharedRead;
    file.flush_func = nullptr;
  } else if (file.mode == pc::rt::fmOutput) {
    err = CreateAndReopen(file, mode);
    file.inout_func = SharedWrite;
    file.flush_func = SharedWrite;
  } else {
    err = pc::dos::Open(file.name, mode, file.handle);
    if (err) err = CreateAndReopen(file, mode);
    if (!err) {
      pc::u32 end = 0;
      // Origin 2 is the end of the file, so writing appends.
      err = pc::dos::Seek(file.handle, 0, 2, end);
      // The handle is open by now; a failed move must not leak it.
      if (err) pc::dos::Close(file.handle);
    }
    file.buf_pos = 0;
    file.buf_end = 0;
    file.inout_func = SharedWrite;
    file.flush_func = SharedWrite;
    // After positioning, an appended file is ordinary output, and SharedFileState reports 3 for
    // it.
    file.mode = pc::rt::fmOutput;
  }
  file.close_func = SharedClose;
  if (err) {
    file.mode = pc::rt::fmClosed;
    return err;
  }
  return 0;
}

int SharedRead(TextRec& file) {
  pc::u16 done = 0;
  pc::u16 err = pc::dos::Read(file.handle, file.buf_ptr, file.buf_size, done);
  if (err) return err;
  // At end of file done is 0, which leaves buf_pos equal to buf_end: an empty buffer, not an
  // error.
  file.buf_end = done;
  file.buf_pos = 0;
  return 0;
}

int SharedWrite(TextRec& file) {
  pc::u16 done = 0;
  pc::u16 err = pc::dos::Write(file.handle, file.buf_ptr, file.buf_pos, done);
  if (err) return err;
  // With 128 bytes to write and 100 written, 28 stay in the buffer and the result is 101.
  pc::u16 left = pc::u16(file.buf_pos - done);
  if (left) {
    // A short write is a full disk: keep the rest at the front and say so.
    std::memmove(file.buf_ptr, file.buf_ptr + done, left);
    file.buf_pos = left;
    return 101;
  }
  file.buf_pos = 0;
  return 0;
}

int SharedClose(TextRec& file) {
  pc::u16 err = pc::dos::Close(file.handle);
  if (err) return err;
  file.mode = pc::rt::fmClosed;
  return 0;
}

pc::u8 SharedFileState(const TextRec& file) {
  switch (file.mode) {
    case pc::rt::fmClosed: return 1;
    case pc::rt::fmInput: return 2;
    case pc::rt::fmOutput: return 3;
    case pc::rt::fmInOut: return 4;
    default: return 0;
  }
}

pc::u16 SharedOpenMode(const TextRec& file) {
  return pc::u16(file.user_data[0] | (file.user_data[1] << 8));
}
