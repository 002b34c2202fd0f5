// What the door reads from its command line and the board's drop files.
#include "door/door_setup.h"

#include "door/drop_files.h"
#include "door/monitor.h"
#include "door/named_drop_file.h"
#include "platform/runtime/runtime.h"
#include "term/board_records.h"
#include "term/door_state.h"
#include "term/shared_file.h"

pc::u8 DropCommDriver() { return pc::u8(UserRecord.Num(user::CommDriver)); }
pc::u8 DropComPort() { return pc::u8(UserRecord.Num(user::ComPort)); }
pc::u16 DropPortBase() { return pc::u16(BoardConfig.Num(config::PortBase)); }
pc::u8 DropPortIrq() { return pc::u8(BoardConfig.Num(config::PortIrq)); }
