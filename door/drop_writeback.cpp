// The board's records written back at exit, each on its own: one that
// fails is reported and the other is still written.
#include "door/door_setup.h"
#include "door/drop_files.h"
#include "door/monitor.h"
#include "door/named_drop_file.h"
#include "term/board_records.h"
#include "term/door_state.h"

bool WriteBackDropFiles() {
  // A board of today's file stands in for the PC-Express files, even one
  // the door refused: those are neither read nor written then.
  if (NamedDropFileGiven()) return WriteBackNamedDropFile();
  bool all = true;
  if (DoorState.DropFileLoaded) {
    if (DoorState.TimeCheckOn) UserRecord.SetNum(user::MinutesAllowed, TimeLeft());
    all = WriteBackRecord(DropFileName("PCEDOOR.DA").view(), UserRecord.bytes.data(),
                          pc::u16(UserRecordData::kSize)) && all;
  }
  if (DoorState.ConfigLoaded) {
    all = WriteBackRecord(DropFileName("EXPRESS.CF").view(), BoardConfig.bytes.data(),
                          pc::u16(BoardConfigData::kSize)) && all;
  }
  return all;
}
