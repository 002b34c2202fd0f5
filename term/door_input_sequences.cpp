// What a caller's terminal sends after ESC for a key, parsed.
#include "term/door_input_sequences.h"

#include <string_view>

#include "term/door_io.h"

namespace {

enum class Kind { kCsi, kSs3 };

// The keys a caller's terminal names. ANSI-BBS terminals send ESC "[H" and
// ESC "[K" for Home and End; VT-type ones ESC "[1~" to ESC "[4~" for the
// editing block, ESC "[F" or ESC "OF" for End, and ESC "O" with a letter for
// the cursor keys in application mode. A final letter counts in either case.
struct Named {
  Kind kind;
  std::string_view params;
  pc::u8 final_byte;
  pc::u8 key;
};
constexpr Named kNamed[] = {
    {Kind::kCsi, "", 'A', kKeyUp},    {Kind::kCsi, "", 'B', kKeyDown},  {Kind::kCsi, "", 'C', kKeyRight},
    {Kind::kCsi, "", 'D', kKeyLeft},  {Kind::kCsi, "", 'H', kKeyHome},  {Kind::kCsi, "", 'K', kKeyEnd},
    {Kind::kCsi, "", 'F', kKeyEnd},   {Kind::kCsi, "1", '~', kKeyHome}, {Kind::kCsi, "2", '~', kKeyIns},
    {Kind::kCsi, "3", '~', kKeyDel},  {Kind::kCsi, "4", '~', kKeyEnd},  {Kind::kSs3, "", 'A', kKeyUp},
    {Kind::kSs3, "", 'B', kKeyDown},  {Kind::kSs3, "", 'C', kKeyRight}, {Kind::kSs3, "", 'D', kKeyLeft},
    {Kind::kSs3, "", 'H', kKeyHome},  {Kind::kSs3, "", 'F', kKeyEnd},
};

// The byte classes of a sequence after its introducer.
bool IsParam(pc::u8 b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(pc::u8 b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinal(pc::u8 b) { return b >= 0x40 && b <= 0x7E; }

pc::u8 UpperCase(pc::u8 b) { return b >= 'a' && b <= 'z' ? pc::u8(b - 32) : b; }

}  // namespace

void CallerSequence::Begin() {
  state_ = State::kEsc;
  param_len_ = 0;
  unknown_ = false;
  key_ = 0;
}

CallerSequence::Step CallerSequence::Feed(pc::u8 b) {
  switch (state_) {
    case State::kEsc:
      if (b == '[') state_ = State::kCsi;
      else if (b == 'O') state_ = State::kSs3;
      else if (b != kKeyEsc) return Step::kBroken;  // ESC ESC: the second one starts afresh
      return Step::kMore;
    case State::kCsi:
    case State::kSs3:
      if (IsParam(b)) {
        if (param_len_ < kMaxParams) params_[param_len_++] = char(b);
        else unknown_ = true;
        return Step::kMore;
      }
      if (IsIntermediate(b)) {
        unknown_ = true;
        return Step::kMore;
      }
      if (IsFinal(b)) return Finish(b);
      return Step::kBroken;
  }
  return Step::kBroken;
}

CallerSequence::Step CallerSequence::Finish(pc::u8 final_byte) {
  const Kind kind = state_ == State::kCsi ? Kind::kCsi : Kind::kSs3;
  const std::string_view params(params_, param_len_);
  pc::u8 key = 0;
  if (!unknown_) {
    for (const Named& n : kNamed) {
      if (n.kind == kind && n.params == params && n.final_byte == UpperCase(final_byte)) key = n.key;
    }
  }
  Begin();
  key_ = key;
  return key != 0 ? Step::kKey : Step::kDropped;
}
