#include "door/door_setup.h"

#include "door/board_records.h"
#include "door/door_state.h"
#include "door/drop_files.h"
#include "door/monitor.h"
#include "door/named_drop_file.h"
#include "platform/runtime.h"
#include "term/shared_file.h"

namespace {

// Exclusive for the write-back; another program that keeps the file makes
// every attempt fail and the record is silently not written.
bool OpenExclusive(pc::rt::FileRec& f, std::string_view name, pc::u16 size) {
  SetFileSharing(false, false);
  return OpenBoardFile(f, name, size);
}

template <std::size_t N>
void WriteRecord(pc::rt::FileRec& f, const BoardRecord<N>& rec) {
  pc::rt::BlockWrite(f, rec.bytes.data(), 1);
  pc::rt::IOCheck();
  pc::rt::Close(f);
  pc::rt::IOCheck();
}

}  // namespace

void WriteBackDropFiles() {
  if (NamedDropFileInUse()) {
    WriteBackNamedDropFile();
    return;
  }
  if (DoorState.DropFileLoaded) {
    pc::rt::FileRec f;
    bool opened = OpenExclusive(f, DropFileName("PCEDOOR.DA").view(), pc::u16(UserRecordData::kSize));
    if (DoorState.TimeCheckOn) UserRecord.SetNum(user::MinutesAllowed, TimeLeft());
    if (opened) WriteRecord(f, UserRecord);
  }
  if (DoorState.ConfigLoaded) {
    pc::rt::FileRec f;
    if (OpenExclusive(f, DropFileName("EXPRESS.CF").view(), pc::u16(BoardConfigData::kSize))) WriteRecord(f, BoardConfig);
  }
}

pc::u8 DropCommDriver() { return pc::u8(UserRecord.Num(user::CommDriver)); }
pc::u8 DropComPort() { return pc::u8(UserRecord.Num(user::ComPort)); }
pc::u16 DropPortBase() { return pc::u16(BoardConfig.Num(config::PortBase)); }
pc::u8 DropPortIrq() { return pc::u8(BoardConfig.Num(config::PortIrq)); }
pc::u16 DoorScreenLength() { return pc::u16(UserRecord.Num(user::ScreenLength)); }
