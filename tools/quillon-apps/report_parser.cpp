// A report read exactly as the door writes it: the two one-blank lines, the
// heading, the plain logo, the fixed lines and one line per answer, every
// line ended by CR LF. Anything else is not taken as an application.
#include <string>

#include "tools/quillon-apps/apps.h"

namespace apps {

// Each row holds the name for the export, the label for show, the text the report's line begins
// with and the most characters the answer may have. The row's place is the answer's number:
// Layout, ParseReport and the constants in cmd_list.cpp count on this order, so a row can't be
// moved alone.
const AnswerField kFields[kAnswers] = {
    {"handle", "hANDLE", "hANDLE   : ", 28},
    {"real_name", "rEALNAME", "rEAL nAME: ", 29},
    {"address", "aDDRESS", "aDDRESS  : ", 27},
    {"zip_code", "ziPCODE", "ziP cODE : ", 4},
    {"home_phone", "hOMEPHONE", "hOMEPHONE: ", 12},
    {"applying_for", "wHAT aRE yOU aPPLYiNG fOR", "# ", 51},
    {"why_member", "wHY dO yOU wANNA bECOME a mEMBER?", "# ", 43},
    {"references", "nAME sOME rEFERENCES", "# ", 56},
    {"years_modeming", "yEARS mODEMiNG", "yEARS mODEMiNG: ", 2},
    {"age", "aGE", "yOUR aGE      : ", 2},
    {"boards_visited", "nAME sOME bOARDS yOU viSiT", "#: ", 50},
    {"quiz_krt", "KRT", "KRT  : ", 17},
    {"quiz_b1x", "B1X", "B1X  : ", 17},
    {"quiz_moss", "MOSS", "MOSS : ", 17},
    {"quiz_vnq", "VNQ", "VNQ  : ", 17},
    {"quiz_tzl", "TZL", "TZL  : ", 17},
    {"quiz_zva", "ZVA", "ZVA  : ", 17},
};

namespace {

// What one line of the report holds.
struct Line {
  enum Kind { kFixed, kLogo, kAnswer } kind;
  // The pointer is kept as it is, so the text has to outlive the layout; the string literals used
  // here do.
  const char* text = "";  // kFixed: the whole line
  // An index into both kFields and Application::answers.
  int answer = -1;        // kAnswer: which
};

// Logo lines are checked by length only; their characters are not compared.
constexpr int kLogoWidth = 77;
constexpr int kLogoLines = 8;

Line Fixed(const char* t) { return {Line::kFixed, t}; }
Line Answer(int i) { return {Line::kAnswer, "", i}; }

// Built once, on the first call, and then shared. It has 61 entries, one per line of a report, and
// LoadDoorLog steps from one report to the next by kReportLines, so the two numbers have to agree.
const std::vector<Line>& Layout() {
  static const std::vector<Line> layout = [] {
    std::vector<Line> l = {Fixed(" "), Fixed(" "), Fixed("                                   ZORVANiA pRESENTS!"),
                           Fixed("")};
    for (int i = 0; i < kLogoLines; ++i) l.push_back({Line::kLogo});
    for (const Line& x : {Fixed(""), Fixed(""), Fixed("                      \"THE APPLY PROGRAM FOR EVERY GROUP\""),
                          Fixed(""), Fixed(""),
                          Fixed("              Made by kelda/zVA. Enjoy this nice door and please"),
                          Fixed("              report all bugs to me, if there are any? "), Fixed(""), Fixed(""),
                          Fixed(""), Fixed("[HERE iS ANOTHER FOOL APPLYiNG FOR YOUR GROUP]"), Fixed(""),
                          Answer(0), Answer(1), Answer(2), Answer(3), Answer(4), Fixed(""),
                          Fixed("wHAT aRE yOU aPPLYiNG fOR:"), Answer(5), Fixed(""),
                          Fixed("wHY dO yA wANNA bECOME a mEMBER?:"), Answer(6), Fixed(""),
                          Fixed("nAME sOME rEFERENCES:"), Answer(7), Fixed(""), Answer(8), Answer(9), Fixed(""),
                          Fixed("nAME sOME bOARDS yOU viSiT:"), Answer(10), Fixed(""), Fixed(""),
                          Fixed("wHAT dO tHESE eXPRESiONS sTAND fOR:"), Fixed(""), Answer(11), Answer(12),
                          Answer(13), Answer(14), Answer(15), Answer(16), Fixed(""), Fixed(""), Fixed(""),
                          Fixed(""),
                          Fixed(".----------------------------------------------------------------------------."),
                          Fixed("|                     Coder: kelda  Graphics/layout: kelda                   |"),
                          Fixed("`----------------------------------------------------------------------------\xEF")})
      l.push_back(x);
    return l;
  }();
  return layout;
}

// Quotes a piece of the report for a message. The cut counts the report's bytes, before Utf8
// converts them: a line of 75 bytes shows its first 60 and "...".
std::string Shown(std::string_view s) {
  std::string out = "\"";
  out += Utf8(s.substr(0, 60));
  if (s.size() > 60) out += "...";
  return out + "\"";
}

}  // namespace

// The lines are views into text, so the text has to outlive them. "a\r\nb" gives "a" and "b" with
// last_unended set; "a\r\n" gives just "a", with no empty line after it. A lone CR or LF stays
// inside its line for ParseReport to refuse.
Lines SplitLines(std::string_view text) {
  Lines out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) {
      out.lines.push_back(text.substr(at));
      out.last_unended = true;
      break;
    }
    out.lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// Compares the two one-blank lines and the heading, the layout's first three entries. LoadDoorLog
// uses it to find where a report begins, also after a damaged one; too few lines left counts as
// no.
bool StartsReport(const Lines& text, std::size_t at) {
  const auto& layout = Layout();
  for (std::size_t i = 0; i < 3; ++i)
    if (at + i >= text.lines.size() || text.lines[at + i] != layout[i].text) return false;
  return true;
}

// Walks the layout and the lines side by side and stops at the first difference, with bad as that
// line's index from 0 and why as the reason. app may be partly filled by then, so callers drop it
// on false. Lines after the report are not looked at; that is left to the caller.
bool ParseReport(const Lines& text, std::size_t at, Application& app, std::size_t& bad, std::string& why) {
  const auto& layout = Layout();
  for (std::size_t i = 0; i < layout.size(); ++i) {
    bad = at + i;
    if (bad >= text.lines.size()) {
      why = "the report ends after " + std::to_string(i) + " of its " + std::to_string(kReportLines) + " lines";
      return false;
    }
    // Only the text's last line can lack its CR LF, so this refuses a report that was cut off in
    // its last line.
    if (text.last_unended && bad + 1 == text.lines.size()) {
      why = "the line has no CR LF end";
      return false;
    }
    std::string_view got = text.lines[bad];
    if (got.find_first_of("\r\n") != std::string_view::npos) {
      why = "a CR or LF alone inside the line";
      return false;
    }
    const Line& want = layout[i];
    switch (want.kind) {
      case Line::kFixed:
        if (got != want.text) {
          why = "expected " + Shown(want.text) + ", found " + Shown(got);
          return false;
        }
        break;
      case Line::kLogo:
        if (got.size() != std::size_t(kLogoWidth)) {
          why = "a logo line of " + std::to_string(kLogoWidth) + " characters expected, found " +
                std::to_string(got.size());
          return false;
        }
        break;
      case Line::kAnswer: {
        const AnswerField& f = kFields[want.answer];
        std::string_view prefix = f.line;
        // substr stops at the line's end, so a line shorter than the prefix simply differs. Past
        // this test the line is at least as long as the prefix, which the next substr needs.
        if (got.substr(0, prefix.size()) != prefix) {
          why = "expected a line beginning " + Shown(prefix) + ", found " + Shown(got);
          return false;
        }
        std::string_view answer = got.substr(prefix.size());
        // "ziP cODE : 12345" leaves five characters where the form takes four and is refused. An
        // empty answer passes.
        if (answer.size() > std::size_t(f.maximum)) {
          why = std::string(f.label) + " holds " + std::to_string(answer.size()) + " characters; the form takes " +
                std::to_string(f.maximum);
          return false;
        }
        // Stored as the report's own bytes; list, show and export put them through Utf8 when they
        // print.
        app.answers[std::size_t(want.answer)] = std::string(answer);
        break;
      }
    }
  }
  return true;
}

}  // namespace apps
