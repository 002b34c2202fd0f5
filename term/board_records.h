// The board's records as it lays them out: byte arrays of their exact size
// with typed access at the offsets the door relies on. Every byte that is
// not a named field is carried through unchanged.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "platform/core/core.h"

enum class FieldType : pc::u8 { String, Byte, Flag, U16, I16, I32 };

struct FieldDef {
  const char* name;
  pc::u16 offset;
  FieldType type;
  pc::u8 max = 0;  // strings: the most characters the field holds
};

template <std::size_t N>
class BoardRecord {
 public:
  static constexpr std::size_t kSize = N;
  std::array<pc::u8, N> bytes{};

  std::int64_t Num(const FieldDef& f) const {
    const pc::u8* p = bytes.data() + f.offset;
    switch (f.type) {
      case FieldType::Byte:
      case FieldType::Flag:
        return p[0];
      case FieldType::U16:
        return pc::u16(p[0] | p[1] << 8);
      case FieldType::I16:
        return pc::i16(pc::u16(p[0] | p[1] << 8));
      case FieldType::I32:
        return pc::i32(pc::u32(p[0]) | pc::u32(p[1]) << 8 | pc::u32(p[2]) << 16 | pc::u32(p[3]) << 24);
      case FieldType::String:
        return 0;
    }
    return 0;
  }
  void SetNum(const FieldDef& f, std::int64_t v) {
    pc::u8* p = bytes.data() + f.offset;
    int width = f.type == FieldType::I32 ? 4 : (f.type == FieldType::U16 || f.type == FieldType::I16) ? 2 : 1;
    if (f.type == FieldType::String) return;
    for (int i = 0; i < width; ++i) p[i] = pc::u8(std::uint64_t(v) >> (8 * i));
  }
  // A string field: its length byte (cut to the field's maximum) and text.
  pc::String Str(const FieldDef& f) const {
    const pc::u8* p = bytes.data() + f.offset;
    std::size_t len = p[0] > f.max ? f.max : p[0];
    return pc::String(std::string_view(reinterpret_cast<const char*>(p + 1), len));
  }
  void SetStr(const FieldDef& f, std::string_view s) {
    pc::u8* p = bytes.data() + f.offset;
    std::size_t len = s.size() > f.max ? f.max : s.size();
    p[0] = pc::u8(len);
    for (std::size_t i = 0; i < len; ++i) p[1 + i] = pc::u8(s[i]);
  }
};

// PCEDOOR.DA<n>: the caller and his line.
namespace user {
inline constexpr FieldDef UserName{"UserName", 0, FieldType::String, 30};
inline constexpr FieldDef Location{"Location", 31, FieldType::String, 46};
inline constexpr FieldDef PhoneNumber{"PhoneNumber", 78, FieldType::String, 15};
inline constexpr FieldDef LastTime{"LastTime", 94, FieldType::String, 8};
inline constexpr FieldDef LastDate{"LastDate", 103, FieldType::String, 8};
inline constexpr FieldDef FirstDate{"FirstDate", 112, FieldType::String, 8};
inline constexpr FieldDef BirthDate{"BirthDate", 121, FieldType::String, 8};
inline constexpr FieldDef MsgsPosted{"MsgsPosted", 1139, FieldType::U16};
inline constexpr FieldDef MsgsReceived{"MsgsReceived", 1141, FieldType::U16};
inline constexpr FieldDef SecLevel{"SecLevel", 1143, FieldType::U16};
inline constexpr FieldDef LastConference{"LastConference", 1145, FieldType::U16};
inline constexpr FieldDef Calls{"Calls", 1147, FieldType::U16};
inline constexpr FieldDef Uploads{"Uploads", 1149, FieldType::U16};
inline constexpr FieldDef Downloads{"Downloads", 1151, FieldType::U16};
inline constexpr FieldDef Ratio{"Ratio", 1153, FieldType::U16};
inline constexpr FieldDef RatioType{"RatioType", 1155, FieldType::U16};
inline constexpr FieldDef ScreenLength{"ScreenLength", 1157, FieldType::U16};
inline constexpr FieldDef ComputerType{"ComputerType", 1159, FieldType::U16};
inline constexpr FieldDef TimePerDay{"TimePerDay", 1161, FieldType::U16};
inline constexpr FieldDef DownloadBytesDay{"DownloadBytesDay", 1165, FieldType::I32};
inline constexpr FieldDef UploadBytes{"UploadBytes", 1173, FieldType::I32};
inline constexpr FieldDef DownloadBytes{"DownloadBytes", 1177, FieldType::I32};
inline constexpr FieldDef KillFlag{"KillFlag", 1184, FieldType::Flag};
inline constexpr FieldDef VipFlag{"VipFlag", 1193, FieldType::Flag};
inline constexpr FieldDef Comment{"Comment", 1205, FieldType::String, 45};
inline constexpr FieldDef UploadWeek{"UploadWeek", 1251, FieldType::I32};
inline constexpr FieldDef DownloadWeek{"DownloadWeek", 1255, FieldType::I32};
inline constexpr FieldDef TopUploadCps{"TopUploadCps", 1260, FieldType::U16};
inline constexpr FieldDef TopDownloadCps{"TopDownloadCps", 1262, FieldType::U16};
inline constexpr FieldDef ByteCredit{"ByteCredit", 1264, FieldType::I32};
inline constexpr FieldDef FileCredit{"FileCredit", 1268, FieldType::I16};
inline constexpr FieldDef UploadMonth{"UploadMonth", 1272, FieldType::I32};
inline constexpr FieldDef DownloadMonth{"DownloadMonth", 1276, FieldType::I32};
inline constexpr FieldDef ChatFlag{"ChatFlag", 1285, FieldType::Flag};
inline constexpr FieldDef ComPort{"ComPort", 1306, FieldType::Byte};
inline constexpr FieldDef BaudRate{"BaudRate", 1307, FieldType::I32};
inline constexpr FieldDef LockRate{"LockRate", 1311, FieldType::I32};
inline constexpr FieldDef Conference{"Conference", 1315, FieldType::Byte};
inline constexpr FieldDef Node{"Node", 1316, FieldType::Byte};
inline constexpr FieldDef MinutesAllowed{"MinutesAllowed", 1317, FieldType::I16};
inline constexpr FieldDef AnsiGraphics{"AnsiGraphics", 1319, FieldType::Flag};
inline constexpr FieldDef LocalLogon{"LocalLogon", 1383, FieldType::Flag};
inline constexpr FieldDef CommDriver{"CommDriver", 1384, FieldType::Byte};
}  // namespace user

// EXPRESS.CF<n>: the board's configuration.
namespace config {
constexpr int kComputerTypeCount = 35;
inline constexpr FieldDef BoardName{"BoardName", 501, FieldType::String, 30};
// SysopName, TextPath and BbsLocation have no fixed width in the board's
// layout: they hold what their length byte says, up to 255 characters or
// the room left before the next field.
inline constexpr FieldDef SysopName{"SysopName", 532, FieldType::String, 255};
// ComputerTypeNames: entry i at 1232 + 16 * i (see ComputerTypeName()).
inline constexpr FieldDef TextPath{"TextPath", 1798, FieldType::String, 121};  // PipeColor1 at 1920
inline constexpr FieldDef PipeColor1{"PipeColor1", 1920, FieldType::String, 10};
inline constexpr FieldDef PipeColor2{"PipeColor2", 1931, FieldType::String, 10};
inline constexpr FieldDef PipeColor3{"PipeColor3", 1942, FieldType::String, 10};
inline constexpr FieldDef PipeColor4{"PipeColor4", 1953, FieldType::String, 10};
inline constexpr FieldDef SysopChatColor{"SysopChatColor", 3662, FieldType::String, 10};
inline constexpr FieldDef UserChatColor{"UserChatColor", 3673, FieldType::String, 10};
inline constexpr FieldDef PortIrq{"PortIrq", 5053, FieldType::Byte};
inline constexpr FieldDef PortBase{"PortBase", 5054, FieldType::U16};
inline constexpr FieldDef BbsLocation{"BbsLocation", 5271, FieldType::String, 255};

// The name table entry i (0..34).
FieldDef ComputerTypeName(int i);
}  // namespace config

// CONFER.CFG: one record per conference.
namespace conference {
inline constexpr FieldDef ConferenceName{"ConferenceName", 0, FieldType::String, 16};
}

// BBS.DAT: the board's call counters.
namespace stats {
inline constexpr FieldDef TotalCalls{"TotalCalls", 0, FieldType::I32};
inline constexpr FieldDef TodayCalls{"TodayCalls", 17, FieldType::U16};
}

using UserRecordData = BoardRecord<1704>;
using BoardConfigData = BoardRecord<15211>;
using ConferenceRecordData = BoardRecord<718>;
using BoardStatsData = BoardRecord<139>;

extern UserRecordData UserRecord;
extern BoardConfigData BoardConfig;
extern ConferenceRecordData ConferenceRecord;

// Every named field of a record, in offset order (the sysop tool lists and
// edits them by name).
std::span<const FieldDef> UserRecordFields();
std::span<const FieldDef> BoardConfigFields();
std::span<const FieldDef> ConferenceRecordFields();
std::span<const FieldDef> BoardStatsFields();
