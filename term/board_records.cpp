// The board's records: byte arrays with typed fields at fixed offsets.
#include "term/board_records.h"

#include <string>
#include <vector>

// Defines the shared record buffers and lists their layouts as tables of FieldDef entries. A
// record is plain bytes: handing it an entry from a table lets Num, Str, SetNum or SetStr find the
// value by offset. The types don't tie a table to its record, so the caller must pair them
// correctly. The buffers start zeroed, so until filled, numbers read 0 and strings read empty.
UserRecordData UserRecord;
BoardConfigData BoardConfig;
ConferenceRecordData ConferenceRecord;

namespace config {

FieldDef ComputerTypeName(int i) {
  static const char* const kNames[kComputerTypeCount] = {
      "ComputerTypeNames0",  "ComputerTypeNames1",  "ComputerTypeNames2",  "ComputerTypeNames3",
      "ComputerTypeNames4",  "ComputerTypeNames5",  "ComputerTypeNames6",  "ComputerTypeNames7",
      "ComputerTypeNames8",  "ComputerTypeNames9",  "ComputerTypeNames10", "ComputerTypeNames11",
      "ComputerTypeNames12", "ComputerTypeNames13", "ComputerTypeNames14", "ComputerTypeNames15",
      "ComputerTypeNames16", "ComputerTypeNames17", "ComputerTypeNames18", "ComputerTypeNames19",
      "ComputerTypeNames20", "ComputerTypeNames21", "ComputerTypeNames22", "ComputerTypeNames23",
      "ComputerTypeNames24", "ComputerTypeNames25", "ComputerTypeNames26", "ComputerTypeNames27",
      "ComputerTypeNames28", "ComputerTypeNames29", "ComputerTypeNames30", "ComputerTypeNames31",
      "ComputerTypeNames32", "ComputerTypeNames33", "ComputerTypeNames34"};
  // An index outside 0..34 yields entry 0, so the offset never leaves the name table.
  if (i < 0 || i >= kComputerTypeCount) i = 0;
  // Each entry is a length byte plus 15 characters, hence the stride of 16: i = 34 gives 1776 and
  // ends at 1791, short of TextPath at 1798.
  return FieldDef{kNames[i], pc::u16(1232 + 16 * i), FieldType::String, 15};
}

}  // namespace config

std::span<const FieldDef> UserRecordFields() {
  using namespace user;
  // Static because the returned span only points at the array; keep new entries in offset order.
  static const FieldDef kFields[] = {
      UserName,      Location,     PhoneNumber,  LastTime,        LastDate,       FirstDate,        BirthDate,
      MsgsPosted,    MsgsReceived, SecLevel,     LastConference,  Calls,          Uploads,          Downloads,
      Ratio,         RatioType,    ScreenLength, ComputerType,    TimePerDay,     DownloadBytesDay, UploadBytes,
      DownloadBytes, KillFlag,     VipFlag,      Comment,         UploadWeek,     DownloadWeek,     TopUploadCps,
      TopDownloadCps, ByteCredit,  FileCredit,   UploadMonth,     DownloadMonth,  ChatFlag,         ComPort,
      BaudRate,      LockRate,     Conference,   Node,            MinutesAllowed, AnsiGraphics,     LocalLogon,
      CommDriver};
  return kFields;
}

std::span<const FieldDef> BoardConfigFields() {
  using namespace config;
  // Built once, on the first call, and never resized afterwards, which keeps earlier spans valid.
  static const std::vector<FieldDef> kFields = [] {
    std::vector<FieldDef> v{BoardName, SysopName};
    // The names sit at 1232..1791, so they go between SysopName and TextPath to keep offset order.
    for (int i = 0; i < kComputerTypeCount; ++i) v.push_back(ComputerTypeName(i));
    for (const FieldDef& f : {TextPath, PipeColor1, PipeColor2, PipeColor3, PipeColor4, SysopChatColor,
                              UserChatColor, PortIrq, PortBase, BbsLocation})
      v.push_back(f);
    return v;
  }();
  return kFields;
}

std::span<const FieldDef> ConferenceRecordFields() {
  static const FieldDef kFields[] = {conference::ConferenceName};
  return kFields;
}

std::span<const FieldDef> BoardStatsFields() {
  static const FieldDef kFields[] = {stats::TotalCalls, stats::TodayCalls};
  return kFields;
}
