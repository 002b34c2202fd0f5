// The answer report: fixed lines, the plain logo and one line per answer,
// each ended by CR LF and followed by the runtime's I/O check.
#include <string>

#include "form/application.h"

namespace {

using A = ApplicationAnswers;

// A report line: its text, followed by an answer when one is named.
struct ReportLine {
  const char* text;
  pc::String A::*answer = nullptr;
};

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

void WriteLine(pc::rt::TextRec& file, std::string_view text) {
  pc::rt::WriteLnText(file, text);
  pc::rt::IOCheck();
}

void WriteLines(pc::rt::TextRec& file, const ReportLine* lines, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = lines[i].text;
    if (lines[i].answer) line += (Answers.*lines[i].answer).view();
    WriteLine(file, line);
  }
}

}  // namespace

void WriteReport(pc::rt::TextRec& file) {
  WriteLines(file, kHead, std::size(kHead));
  for (const char* logo_line : PlainLogo) WriteLine(file, logo_line);
  WriteLines(file, kBody, std::size(kBody));
}
