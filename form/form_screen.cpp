// The form on screen: the template drawn without a single line end, and the
// field editor run over it field by field.
#include <algorithm>
#include <string>
#include <string_view>

#include "form/application.h"
#include "term/door_io.h"
#include "term/door_state.h"

namespace {

using A = ApplicationAnswers;

// Colours 0 stand for "none sent"; each step sends its colours, then its text.
struct DrawStep {
  pc::u8 colours[2];
  const char* label;  // printed as it is
  int cells;          // a template of this many fill cells in brackets, or 0
  int blanks_before;  // before the template
  int blanks_after;   // after the template (or after the label)
};

constexpr pc::u8 kLabel = 9;     // light blue
constexpr pc::u8 kTemplate = 8;  // dark grey
constexpr pc::u8 kTyping = 7;    // light grey

// The template starts at the beginning of row 12 and fills rows of 80.
constexpr int kFormFirstRow = 12;
constexpr int kFormColumns = 80;

// Rows 12 to 19 add up to 80 columns each; the quiz rows to 78, with the
// two blanks of "  VNQ: " filling columns 79 and 80 of row 20.
const DrawStep kDrawSteps[] = {
    {{kLabel, 0}, "hANDLE: ", 0, 0, 0},
    {{kTemplate, kTemplate}, "", 28, 0, 0},
    {{kTemplate, kLabel}, " rEALNAME: ", 0, 0, 0},
    {{kTemplate, 0}, "", 29, 0, 0},
    {{kLabel, 0}, "aDDRESS: ", 0, 0, 0},
    {{kTemplate, 0}, "", 27, 0, 0},
    {{kLabel, 0}, " ziPCODE: ", 0, 0, 0},
    {{kTemplate, 0}, "", 4, 0, 1},
    {{kLabel, 0}, "hOMEPHONE: ", 0, 0, 0},
    {{kTemplate, 0}, "", 12, 0, 0},
    {{kLabel, 0}, "wHAT aRE yOU aPPLYiNG fOR:", 0, 0, 0},
    {{kTemplate, 0}, "", 51, 1, 0},
    {{kLabel, 0}, "wHY dO yOU wANNA bECOME a mEMBER?: ", 0, 0, 0},
    {{kTemplate, 0}, "", 43, 0, 0},
    {{kLabel, 0}, "nAME sOME rEFERENCES: ", 0, 0, 0},
    {{kTemplate, 0}, "", 56, 0, 0},
    {{kLabel, 0}, "yEARS mODEMiNG: ", 0, 0, 0},
    {{kTemplate, 0}, "", 2, 0, 1},
    {{kLabel, 0}, " aGE: ", 0, 0, 0},
    {{kTemplate, 0}, "", 2, 0, 49},
    {{kLabel, 0}, "nAME sOME bOARDS yOU viSiT: ", 0, 0, 0},
    {{kTemplate, 0}, "", 50, 0, 0},
    {{kLabel, 0}, "sAY wHAT tHiS eXPRESiONS sTAND fOR:", 0, 0, 45},
    {{kLabel, 0}, "KRT: ", 0, 0, 0},
    {{kTemplate, 0}, "", 17, 0, 1},
    {{kLabel, 0}, " B1X: ", 0, 0, 0},
    {{kTemplate, 0}, "", 17, 0, 1},
    {{kLabel, 0}, " MOSS: ", 0, 0, 0},
    {{kTemplate, 0}, "", 17, 0, 1},
    {{kLabel, 0}, "  VNQ: ", 0, 0, 0},
    {{kTemplate, 0}, "", 17, 0, 1},
    {{kLabel, 0}, " TZL: ", 0, 0, 0},
    {{kTemplate, 0}, "", 17, 0, 1},
    {{kLabel, 0}, " ZVA:  ", 0, 0, 0},
    {{kTemplate, 0}, "", 17, 0, 1},
};

std::string StepText(const DrawStep& s) {
  std::string t = s.label;
  t.append(std::size_t(s.blanks_before), ' ');
  if (s.cells > 0) {
    t += '[';
    t.append(std::size_t(s.cells), char(kFieldFill));
    t += ']';
  }
  t.append(std::size_t(s.blanks_after), ' ');
  return t;
}

}  // namespace

const FormField FormFields[kFormFieldCount] = {
    {&A::Handle, 10, 12, 28},
    {&A::RealName, 51, 12, 29},
    {&A::Address, 11, 13, 27},
    {&A::ZipCode, 50, 13, 4},
    {&A::HomePhone, 68, 13, 12},
    {&A::ApplyingFor, 29, 14, 51},
    {&A::WhyMember, 37, 15, 43},
    {&A::References, 24, 16, 56},
    {&A::YearsModeming, 18, 17, 2},
    {&A::Age, 29, 17, 2},
    {&A::BoardsVisited, 30, 18, 50},
    {&A::QuizAnswer1, 7, 20, 17},
    {&A::QuizAnswer2, 33, 20, 17},
    {&A::QuizAnswer3, 60, 20, 17},
    {&A::QuizAnswer4, 7, 21, 17},
    {&A::QuizAnswer5, 33, 21, 17},
    {&A::QuizAnswer6, 60, 21, 17},
};

void DrawForm(int caller_columns) {
  const bool explicit_rows = caller_columns != 0 && caller_columns != kFormColumns;
  int row = kFormFirstRow, column = 0;  // the cells of the row filled so far
  for (const DrawStep& s : kDrawSteps) {
    for (pc::u8 c : s.colours) {
      if (c != 0) DoorTextColor(c);
    }
    const std::string text = StepText(s);
    if (!explicit_rows) {
      DoorPrint(text);
      continue;
    }
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t piece = std::min(text.size() - at, std::size_t(kFormColumns - column));
      DoorPrint(std::string_view(text).substr(at, piece));
      at += piece;
      column += int(piece);
      if (column == kFormColumns) {
        DoorGotoXY(1, pc::u8(++row));
        column = 0;
      }
    }
  }
}

void EditFields() {
  int number = 0;
  for (const FormField& f : FormFields) {
    ShowFieldStatus(++number);
    pc::String& answer = Answers.*f.answer;
    DoorGotoXY(f.column, f.row);
    DoorTextColor(kTyping);
    DoorInputField(answer, f.maximum, 1, 1, kFieldFill);
    DoorTextColor(kTemplate);
    DoorGotoXY(f.column, f.row);
    // The caller's own text: shown as typed, never expanded.
    DoorPrintPlain(answer);
  }
  ShowFieldStatus(0);
}
