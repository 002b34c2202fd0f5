// The field the caller is at, for a board that shows its sysop each node at
// a glance: QUILLON_STATUS names a file (quillon-board gives each node's
// door one) that holds one line, "field N" while the caller answers field N
// of 17 and "done" once the form is complete. Without the setting nothing
// is written.
#include <string>

#include "door/drop_files.h"
#include "form/application.h"
#include "platform/dos/dos.h"

namespace {

// Open if it exists and cut, else create.
constexpr pc::u8 kCutOrCreate = 0x12;
bool g_failed = false;

void WriteStatus(const std::string& line) {
  const std::string path = pc::dos::GetEnv("QUILLON_STATUS");
  if (path.empty() || g_failed) return;
  pc::u16 handle = 0, taken = 0, done = 0;
  pc::u16 e = pc::dos::ExtendedOpen(path, pc::dos::kAccessWrite | pc::dos::kDenyNone, kCutOrCreate, 0, handle, taken);
  if (e == pc::dos::kOk) {
    e = pc::dos::Write(handle, line.data(), pc::u16(line.size()), done);
    pc::u16 closed = pc::dos::Close(handle);
    if (!e && done != line.size()) e = 101;
    if (!e) e = closed;
  }
  if (e) {
    // Said once: the form goes on without it.
    g_failed = true;
    ReportToSysop("QUILLON_STATUS=" + path + " could not be written: error " + std::to_string(e));
  }
}

}  // namespace

void ShowFieldStatus(int field) { WriteStatus(field > 0 ? "field " + std::to_string(field) + "\r\n" : "done\r\n"); }
