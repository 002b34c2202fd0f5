// Readers of today's text drop files: DOOR32.SYS, DOOR.SYS and DORINFO.
#include "door/text_drop_file.h"

#include "door/text_drop_lines.h"

namespace {

// Picks the drop file format from the file's name alone and hands the text to that format's
// parser. DropFormatOfName and DorInfoNodeOfName both go through LowerBaseName and DorInfoMiddle,
// so they agree on what a DORINFO name is. The content is not looked at until ParseDropFile, which
// trusts the format it is given.
std::string LowerBaseName(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return name;
}

// Whether a lower-case name is DORINFO<n>.DEF, and its <n> (one to three
// letters or digits, or nothing).
bool DorInfoMiddle(const std::string& name, std::string& middle) {
  constexpr std::string_view kHead = "dorinfo", kTail = ".def";
  // At least 7 + 4 characters, so the unsigned subtraction for the middle part cannot wrap.
  if (name.size() < kHead.size() + kTail.size() || !name.starts_with(kHead) || !name.ends_with(kTail)) return false;
  middle = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
  if (middle.size() > 3) return false;
  for (char c : middle)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

}  // namespace

DropFormat DropFormatOfName(std::string_view path) {
  std::string name = LowerBaseName(path);
  std::string middle;
  if (name == "door32.sys") return DropFormat::kDoor32Sys;
  if (name == "door.sys") return DropFormat::kDoorSys;
  if (DorInfoMiddle(name, middle)) return DropFormat::kDorInfo;
  return DropFormat::kUnknown;
}

const char* DropFormatName(DropFormat format) {
  switch (format) {
    case DropFormat::kDoor32Sys: return "DOOR32.SYS";
    case DropFormat::kDoorSys: return "DOOR.SYS";
    case DropFormat::kDorInfo: return "DORINFO<n>.DEF";
    case DropFormat::kUnknown: break;
  }
  return "no drop file";
}

long DorInfoNodeOfName(std::string_view path) {
  std::string middle;
  long node;
  // A name can be a valid DORINFO and still carry no node: an empty middle, letters as in
  // DORINFOA.DEF, or a number above 255 all give -1, while DORINFO12.DEF gives 12.
  if (!DorInfoMiddle(LowerBaseName(path), middle) || middle.empty()) return -1;
  return ParseDecimal(middle, 0, 255, node) ? node : -1;
}

bool ParseDropFile(DropFormat format, std::string_view text, DropFileCaller& out, std::string& error) {
  // Resets every field first, so nothing from an earlier parse stays in a reused caller.
  out = DropFileCaller{};
  switch (format) {
    case DropFormat::kDoor32Sys: return ParseDoor32Sys(text, out, error);
    case DropFormat::kDoorSys: return ParseDoorSys(text, out, error);
    case DropFormat::kDorInfo: return ParseDorInfo(text, out, error);
    case DropFormat::kUnknown: break;
  }
  error = "not a DOOR32.SYS, DOOR.SYS or DORINFO<n>.DEF by its name";
  return false;
}
