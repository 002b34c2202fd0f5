// DOS's file handles over host descriptors, the console devices, the disk
// transfer area, date and time, and start-up.
#include <algorithm>
#include <array>
#include <cstdio>

#include "dos.h"
#include "dos_internal.h"
#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/host/descriptors.h"
#include "platform/host/host_files.h"
#include "platform/host/share_locks.h"

namespace pc::dos {

namespace {

// DOS's default FILES per process.
constexpr int kMaxHandles = 20;
// A typed line from the console holds at most this many characters.
constexpr std::size_t kConsoleLineMax = 127;
// How many generated names create-unique tries before giving up.
constexpr int kUniqueAttempts = 1000;

enum class Kind : u8 { kFree, kCon, kAux, kPrn, kFile, kErr };

struct Handle {
  Kind kind = Kind::kFree;
  int fd = -1;
  u8 access = kAccessRead;
  u8 drive = 0;
  bool written = false;
  // A replacement's own host path and the file it is to replace; closed
  // without CommitReplacement, it is removed.
  std::string fresh, target;
};

struct DosState {
  std::array<Handle, kMaxHandles> handles;
  FarPtr dta{kPspSegment, kPspTail};
  bool stdout_copy = false;
  bool stderr_copy = false;
  bool owner_only = false;
  std::string console_line;  // typed but not yet read
};
DosState g_dos;

bool Reads(u8 access) { return access == kAccessRead || access == kAccessReadWrite; }
bool Writes(u8 access) { return access == kAccessWrite || access == kAccessReadWrite; }

u16 FromHost(host::FileError e) {
  switch (e) {
    case host::FileError::kNone:
      return kOk;
    case host::FileError::kNotFound:
      return kFileNotFound;
    case host::FileError::kNotDir:
      return kPathNotFound;
    case host::FileError::kTooMany:
      return kTooManyOpenFiles;
    default:
      return kAccessDenied;
  }
}

Handle* Lookup(u16 h) {
  if (h >= kMaxHandles || g_dos.handles[h].kind == Kind::kFree) return nullptr;
  return &g_dos.handles[h];
}

int FreeHandle() {
  for (int i = 0; i < kMaxHandles; ++i) {
    if (g_dos.handles[i].kind == Kind::kFree) return i;
  }
  return -1;
}

void CloseAll() {
  for (Handle& h : g_dos.handles) {
    if (h.kind == Kind::kFile) host::CloseFd(h.fd);
    if (!h.fresh.empty()) host::RemoveFile(h.fresh);
    h = Handle{};
  }
}

// Takes the sharing markers for an open and fills in a handle; on refusal
// the descriptor is closed.
u16 Install(int fd, u8 access, u8 share, u8 drive, u16& handle) {
  host::ShareRequest rq;
  rq.read = Reads(access);
  rq.write = Writes(access);
  // Compatibility mode denies nothing to others; it still yields to
  // whatever they deny.
  rq.deny_read = share == kDenyAll || share == kDenyRead;
  rq.deny_write = share == kDenyAll || share == kDenyWrite;
  if (!host::ShareAcquire(fd, rq)) {
    host::CloseFd(fd);
    return kAccessDenied;
  }
  int i = FreeHandle();
  g_dos.handles[i] = Handle{Kind::kFile, fd, access, drive, false, {}, {}};
  handle = u16(i);
  return kOk;
}

// An existing file whose write bits are off is read-only to DOS.
bool IsReadOnlyFile(const std::string& host) {
  host::FileInfo info;
  return host::StatPath(host, info) == host::FileError::kNone && !info.is_dir && !info.writable;
}

// Opens the host file for a DOS open or create. A write-only open also asks
// for reading where it may, because the sharing markers are read locks.
u16 OpenHost(const std::string& path, u8 access, bool create, bool exclusive, bool read_only, int& fd) {
  host::OpenFlags f;
  f.read = Reads(access) || access == kAccessWrite;
  f.write = Writes(access);
  f.create = create;
  f.exclusive = exclusive;
  f.read_only = read_only;
  f.owner_only = g_dos.owner_only;
  host::FileError e = host::OpenFile(path, f, fd);
  if (e == host::FileError::kNoAccess && access == kAccessWrite) {
    f.read = false;
    e = host::OpenFile(path, f, fd);
  }
  return FromHost(e);
}

// Console output: the BIOS teletype, and a copy to the host's stdout.
void ConsoleWrite(const u8* p, u16 count) {
  for (u16 i = 0; i < count; ++i) {
    Registers r;
    r.ax = u16(0x0E00 | p[i]);
    r.bx = 0x0007;
    Intr(0x10, r);
  }
  if (g_dos.stdout_copy && count) host::WriteStdout(p, count);
}

// Console input is a line at a time, as DOS's cooked CON: keys are echoed,
// Backspace takes the last one back, Enter ends the line with CR LF.
void ConsoleReadLine() {
  std::string line;
  for (;;) {
    Registers r;
    r.ax = 0x0000;
    Intr(0x16, r);
    if (r.ax == 0) break;  // no keyboard behind int 16h
    u8 c = r.al();
    if (c == '\r') {
      const u8 crlf[] = {'\r', '\n'};
      ConsoleWrite(crlf, 2);
      line += "\r\n";
      break;
    }
    if (c == 0x08) {
      if (!line.empty()) {
        line.pop_back();
        const u8 rub[] = {0x08, ' ', 0x08};
        ConsoleWrite(rub, 3);
      }
      continue;
    }
    if (c == 0 || line.size() >= kConsoleLineMax) continue;  // extended keys, full line
    line += char(c);
    ConsoleWrite(&c, 1);
  }
  g_dos.console_line += line;
}

}  // namespace

void Init() {
  CloseAll();
  g_dos = DosState{};
  g_dos.handles[0].kind = Kind::kCon;  // stdin
  g_dos.handles[1].kind = Kind::kCon;  // stdout
  g_dos.handles[2].kind = Kind::kErr;  // stderr
  g_dos.handles[3].kind = Kind::kAux;
  g_dos.handles[4].kind = Kind::kPrn;
  internal::InitPaths();
  internal::InitFind();
  internal::InstallInt21();
  // Files still open when the machine goes are closed, as DOS does at exit.
  Pc().AtShutdown([] { CloseAll(); });
}

u16 Create(std::string_view name, u16 attr, u16& handle) {
  if (attr & (kAttrDirectory | kAttrVolume)) return kAccessDenied;
  internal::Resolved res;
  if (u16 e = internal::Resolve(name, res)) return e;
  if (FreeHandle() < 0) return kTooManyOpenFiles;
  if (IsReadOnlyFile(res.host)) return kAccessDenied;
  int fd;
  if (u16 e = OpenHost(res.host, kAccessReadWrite, true, false, attr & kAttrReadOnly, fd)) return e;
  u16 h;
  if (u16 e = Install(fd, kAccessReadWrite, kShareCompat, res.drive, h)) return e;
  // Cut only once the sharing test let the open through.
  if (host::TruncateFd(fd, 0) != host::FileError::kNone) {
    Close(h);
    return kAccessDenied;
  }
  handle = h;
  return kOk;
}

u16 Open(std::string_view name, u8 mode, u16& handle) {
  u8 access = mode & 0x07;
  u8 share = mode & 0x70;
  if (access > kAccessReadWrite || share > kDenyNone) return kInvalidAccess;
  internal::Resolved res;
  if (u16 e = internal::Resolve(name, res)) return e;
  if (FreeHandle() < 0) return kTooManyOpenFiles;
  if (Writes(access) && IsReadOnlyFile(res.host)) return kAccessDenied;
  int fd;
  if (u16 e = OpenHost(res.host, access, false, false, false, fd)) return e;
  return Install(fd, access, share, res.drive, handle);
}

u16 Close(u16 handle) {
  Handle* h = Lookup(handle);
  if (!h) return kInvalidHandle;
  if (h->kind == Kind::kFile) host::CloseFd(h->fd);
  if (!h->fresh.empty()) host::RemoveFile(h->fresh);
  *h = Handle{};
  return kOk;
}

u16 CreateReplacement(std::string_view name, u16& handle) {
  internal::Resolved res;
  if (u16 e = internal::Resolve(name, res)) return e;
  if (FreeHandle() < 0) return kTooManyOpenFiles;
  int fd;
  std::string fresh, target;
  if (host::FileError e = host::CreateReplacement(res.host, fd, fresh, target); e != host::FileError::kNone)
    return FromHost(e);
  u16 h;
  if (u16 e = Install(fd, kAccessReadWrite, kDenyAll, res.drive, h)) {
    host::RemoveFile(fresh);
    return e;
  }
  g_dos.handles[h].fresh = fresh;
  g_dos.handles[h].target = target;
  handle = h;
  return kOk;
}

u16 CommitReplacement(u16 handle) {
  Handle* h = Lookup(handle);
  if (!h || h->fresh.empty()) return kInvalidHandle;
  host::CloseFd(h->fd);
  host::FileError e = host::RenameOver(h->fresh, h->target);
  if (e != host::FileError::kNone) host::RemoveFile(h->fresh);
  *h = Handle{};
  return FromHost(e);
}

u16 Read(u16 handle, void* buf, u16 count, u16& done) {
  done = 0;
  Handle* h = Lookup(handle);
  if (!h) return kInvalidHandle;
  switch (h->kind) {
    case Kind::kCon:
    case Kind::kErr:
      if (count == 0) return kOk;
      if (g_dos.console_line.empty()) ConsoleReadLine();
      done = u16(std::min<std::size_t>(count, g_dos.console_line.size()));
      std::copy_n(g_dos.console_line.begin(), done, static_cast<char*>(buf));
      g_dos.console_line.erase(0, done);
      return kOk;
    case Kind::kFile: {
      if (!Reads(h->access)) return kAccessDenied;
      std::size_t n = 0;
      if (host::ReadFd(h->fd, buf, count, n) != host::FileError::kNone) return kAccessDenied;
      done = u16(n);
      return kOk;
    }
    default:
      return kOk;  // AUX and PRN have nothing to give
  }
}

u16 Write(u16 handle, const void* buf, u16 count, u16& done) {
  done = 0;
  Handle* h = Lookup(handle);
  if (!h) return kInvalidHandle;
  switch (h->kind) {
    case Kind::kErr:
      ConsoleWrite(static_cast<const u8*>(buf), count);
      if (g_dos.stderr_copy && count) host::WriteStderr(buf, count);
      done = count;
      return kOk;
    case Kind::kCon:
      ConsoleWrite(static_cast<const u8*>(buf), count);
      done = count;
      return kOk;
    case Kind::kFile: {
      if (!Writes(h->access)) return kAccessDenied;
      h->written = true;
      std::int64_t pos = 0;
      if (host::SeekFd(h->fd, 0, 1, pos) != host::FileError::kNone) pos = -1;
      // Past the end, the room is taken now: a full disk is a short count
      // here and not a file with a hole.
      if (pos >= 0) {
        host::FileError r = host::ReserveForWrite(h->fd, pos, count);
        if (r == host::FileError::kNoSpace) return count ? kOk : kAccessDenied;
        if (r != host::FileError::kNone) return kAccessDenied;
      }
      if (count == 0) {
        // A write of nothing sets the file's end at the current position.
        if (pos < 0 || host::TruncateFd(h->fd, pos) != host::FileError::kNone) return kAccessDenied;
        return kOk;
      }
      std::size_t n = 0;
      host::FileError e = host::WriteFd(h->fd, buf, count, n);
      done = u16(n);
      // A full disk is a short count, not an error; the caller sees it.
      if (e != host::FileError::kNone && e != host::FileError::kNoSpace && n == 0) return kAccessDenied;
      return kOk;
    }
    default:
      done = count;  // AUX and PRN take everything
      return kOk;
  }
}

u16 Delete(std::string_view name) {
  internal::Resolved res;
  if (u16 e = internal::Resolve(name, res)) return e;
  host::FileInfo info;
  if (host::FileError e = host::StatPath(res.host, info); e != host::FileError::kNone) return FromHost(e);
  if (info.is_dir || !info.writable) return kAccessDenied;
  // An open file stays, as with SHARE loaded.
  if (host::ShareInUse(res.host)) return kAccessDenied;
  return FromHost(host::RemoveFile(res.host));
}

u16 Seek(u16 handle, i32 offset, u8 whence, u32& new_pos) {
  new_pos = 0;
  Handle* h = Lookup(handle);
  if (!h) return kInvalidHandle;
  if (whence > 2) return kInvalidFunction;
  if (h->kind != Kind::kFile) return kOk;  // devices stay at 0
  // From the start the offset is a position, so CX:DX counts unsigned;
  // from here or from the end it is a signed distance.
  std::int64_t distance = whence == 0 ? std::int64_t(u32(offset)) : std::int64_t(offset);
  std::int64_t pos = 0;
  if (host::SeekFd(h->fd, distance, whence, pos) != host::FileError::kNone) return kAccessDenied;
  new_pos = u32(pos);
  return kOk;
}

u16 GetAttributes(std::string_view name, u16& attr) {
  attr = 0;
  internal::Resolved res;
  if (u16 e = internal::Resolve(name, res)) return e;
  host::FileInfo info;
  if (host::FileError e = host::StatPath(internal::SystemFileHost(res), info); e != host::FileError::kNone) {
    return FromHost(e);
  }
  // A directory nobody may write into is read-only, as a file is.
  attr = u16((info.is_dir ? kAttrDirectory : kAttrArchive) | (info.writable ? 0 : kAttrReadOnly));
  return kOk;
}

u16 CreateUnique(std::string_view dir, u16 attr, u16& handle, std::string& name) {
  if (attr & (kAttrDirectory | kAttrVolume)) return kAccessDenied;
  std::string prefix(dir);
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') prefix += '\\';
  internal::Resolved where;
  host::FileInfo info;
  if (internal::Resolve(prefix + ".", where) != kOk || host::StatPath(where.host, info) != host::FileError::kNone ||
      !info.is_dir) {
    return kPathNotFound;
  }
  if (FreeHandle() < 0) return kTooManyOpenFiles;
  std::string base = where.host == "/" ? std::string() : where.host;
  u32 seed = host::UniqueSeed();
  for (int i = 0; i < kUniqueAttempts; ++i) {
    char gen[9];
    std::snprintf(gen, sizeof gen, "%08X", unsigned(seed + u32(i) * 0x9E3779B1u));
    int fd;
    u16 e = OpenHost(base + "/" + gen, kAccessReadWrite, true, true, attr & kAttrReadOnly, fd);
    if (e != kOk) {
      host::FileInfo taken;
      if (host::StatPath(base + "/" + gen, taken) == host::FileError::kNone) continue;  // the name exists
      return e;
    }
    if (u16 s = Install(fd, kAccessReadWrite, kShareCompat, where.drive, handle)) return s;
    name = prefix + gen;
    return kOk;
  }
  return kAccessDenied;
}

u16 ExtendedOpen(std::string_view name, u8 mode, u8 action, u16 attr, u16& handle, u16& taken) {
  taken = 0;
  u8 access = mode & 0x07;
  u8 share = mode & 0x70;
  u8 if_exists = action & 0x0F;
  u8 if_missing = action >> 4;
  if (access > kAccessReadWrite || share > kDenyNone || if_exists > 2 || if_missing > 1) return kInvalidAccess;
  if (attr & (kAttrDirectory | kAttrVolume)) return kAccessDenied;
  internal::Resolved res;
  if (u16 e = internal::Resolve(name, res)) return e;
  if (FreeHandle() < 0) return kTooManyOpenFiles;
  host::FileInfo info;
  bool exists = host::StatPath(res.host, info) == host::FileError::kNone;
  if (exists && if_exists == 0) return kAccessDenied;
  if (!exists && if_missing == 0) return kFileNotFound;
  if (exists && (Writes(access) || if_exists == 2) && IsReadOnlyFile(res.host)) return kAccessDenied;
  if (if_exists == 2 && !Writes(access)) access = kAccessReadWrite;
  int fd;
  // Made without cutting: another open of the same name a moment earlier
  // keeps what it has written.
  if (u16 e = OpenHost(res.host, access, if_missing == 1, false, attr & kAttrReadOnly, fd)) return e;
  u16 h;
  if (u16 e = Install(fd, access, share, res.drive, h)) return e;
  if (exists && if_exists == 2 && host::TruncateFd(fd, 0) != host::FileError::kNone) {
    Close(h);
    return kAccessDenied;
  }
  handle = h;
  taken = !exists ? 2 : if_exists == 2 ? 3 : 1;
  return kOk;
}

u16 IoctlDeviceInfo(u16 handle, u16& info) {
  info = 0;
  Handle* h = Lookup(handle);
  if (!h) return kInvalidHandle;
  switch (h->kind) {
    case Kind::kCon:
    case Kind::kErr:
      info = 0x80D3;  // device, console in and out, special, not at end
      break;
    case Kind::kAux:
      info = 0x80C0;
      break;
    case Kind::kPrn:
      info = 0xA8C0;
      break;
    default:
      // Reads from a FIFO or a device never reach an end the way a file's do.
      info = host::IsRegularFd(h->fd) ? u16(h->drive | (h->written ? 0 : 0x40)) : u16(0x80C0);
      break;
  }
  return kOk;
}

void SetDta(FarPtr dta) { g_dos.dta = dta; }
FarPtr GetDta() { return g_dos.dta; }

DateTime GetDateTime() {
  LocalTime t = ToLocalTime(Pc().clock().Now());
  return DateTime{t.year, t.month, t.day, t.day_of_week, t.hour, t.minute, t.second, t.hundredths};
}

u16 Version() { return 0x0005; }  // 5.0: AL major, AH minor

void SetStdoutCopy(bool on) { g_dos.stdout_copy = on; }
void SetStderrCopy(bool on) { g_dos.stderr_copy = on; }
void SetOwnerOnlyFiles(bool on) { g_dos.owner_only = on; }

}  // namespace pc::dos

// ---- what the handle calls of EXEC and the swap need (45h, 46h) ----------------

namespace pc::dos {

u16 DuplicateHandle(u16 handle, u16& copy) {
  Handle* h = Lookup(handle);
  if (!h) return kInvalidHandle;
  int i = FreeHandle();
  if (i < 0) return kTooManyOpenFiles;
  Handle d = *h;
  d.fresh.clear();  // the copy is not the replacement: closing it removes nothing
  d.target.clear();
  if (h->kind == Kind::kFile) {
    d.fd = host::DuplicateFd(h->fd);
    if (d.fd < 0) return kTooManyOpenFiles;
  }
  g_dos.handles[i] = d;
  copy = u16(i);
  return kOk;
}

u16 ForceDuplicate(u16 handle, u16 target) {
  Handle* h = Lookup(handle);
  if (!h || target >= kMaxHandles) return kInvalidHandle;
  if (handle == target) return kOk;
  Handle d = *h;
  d.fresh.clear();  // the copy is not the replacement: closing it removes nothing
  d.target.clear();
  if (h->kind == Kind::kFile) {
    d.fd = host::DuplicateFd(h->fd);
    if (d.fd < 0) return kTooManyOpenFiles;
  }
  Close(target);
  g_dos.handles[target] = d;
  return kOk;
}

namespace internal {

HandleFacts FactsOf(u16 handle) {
  HandleFacts f;
  Handle* h = Lookup(handle);
  if (!h) return f;
  static constexpr HandleKind kKinds[] = {HandleKind::kFree, HandleKind::kCon, HandleKind::kAux, HandleKind::kPrn,
                                          HandleKind::kFile, HandleKind::kCon};
  f.kind = kKinds[int(h->kind)];
  f.fd = h->fd;
  f.drive = h->drive;
  return f;
}

void ConsoleOut(const u8* p, u16 count) { ConsoleWrite(p, count); }

}  // namespace internal

}  // namespace pc::dos
