// The answer report: fixed lines, the plain logo and one line per answer,
// each ended by CR LF.
#include <string>

#include "form/application.h"

namespace {

using A = ApplicationAnswers;

// A report line: its text, followed by an answer when one is named.
struct ReportLine {
  const char* text;
  // Stays null for a text-only entry such as {""}. It names a member rather than an address, so
  // the constant tables can be built before anything has been typed.
  pc::String A::*answer = nullptr;
};

// Two lines here, eight of logo and 49 in the body make the report's 59; adding or removing an
// entry shifts the numbering of what follows.
const ReportLine kHead[] = {
    {"                                   ZORVANiA pRESENTS!"},
    {""},
};

// Lines 11 to 59; the logo (lines 3 to 10) comes between the head and these.
const ReportLine kBody[] = {
    {""},
    {""},
    {"                      \"THE APPLY PROGRAM FOR EVERY GROUP\""},
    {""},
    {""},
    {"              Made by kelda/zVA. Enjoy this nice door and please"},
    {"              report all bugs to me, if there are any? "},
    {""},
    {""},
    {""},
    {"[HERE iS ANOTHER FOOL APPLYiNG FOR YOUR GROUP]"},
    {""},
    {"hANDLE   : ", &A::Handle},
    {"rEAL nAME: ", &A::RealName},
    {"aDDRESS  : ", &A::Address},
    {"ziP cODE : ", &A::ZipCode},
    {"hOMEPHONE: ", &A::HomePhone},
    {""},
    {"wHAT aRE yOU aPPLYiNG fOR:"},
    {"# ", &A::ApplyingFor},
    {""},
    {"wHY dO yA wANNA bECOME a mEMBER?:"},
    {"# ", &A::WhyMember},
    {""},
    {"nAME sOME rEFERENCES:"},
    {"# ", &A::References},
    {""},
    {"yEARS mODEMiNG: ", &A::YearsModeming},
    {"yOUR aGE      : ", &A::Age},
    {""},
    {"nAME sOME bOARDS yOU viSiT:"},
    {"#: ", &A::BoardsVisited},
    {""},
    {""},
    {"wHAT dO tHESE eXPRESiONS sTAND fOR:"},
    {""},
    {"KRT  : ", &A::QuizAnswer1},
    {"B1X  : ", &A::QuizAnswer2},
    {"MOSS : ", &A::QuizAnswer3},
    {"VNQ  : ", &A::QuizAnswer4},
    {"TZL  : ", &A::QuizAnswer5},
    {"ZVA  : ", &A::QuizAnswer6},
    {""},
    {""},
    {""},
    {""},
    {".----------------------------------------------------------------------------."},
    {"|                     Coder: kelda  Graphics/layout: kelda                   |"},
    {"`----------------------------------------------------------------------------\xEF"},
};

// Takes a pointer and a count because the two tables differ in length; it appends to what `out`
// already holds.
void AddLines(std::string& out, const ReportLine* lines, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out += lines[i].text;
    // The answer is looked up in the global Answers at this moment: a Handle of "Zed" gives
    // "hANDLE   : Zed", and an empty one leaves the label alone, so the line count never depends
    // on the answers.
    if (lines[i].answer) out += (Answers.*lines[i].answer).view();
    out += "\r\n";
  }
}

}  // namespace

// Call it once the fields have been edited, since it copies the answers as they stand. The two
// one-blank lines that open the answer file are not part of the result; SaveReport puts them in
// front.
std::string ReportText() {
  std::string out;
  AddLines(out, kHead, std::size(kHead));
  for (const char* logo_line : PlainLogo) {
    out += logo_line;
    // The logo is an array of bare strings, not ReportLine entries, so it cannot go through
    // AddLines and gets its line ends here.
    out += "\r\n";
  }
  AddLines(out, kBody, std::size(kBody));
  return out;
}
