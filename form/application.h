// The application form: title screen, seventeen fields, the answer report
// QUILLON.NFO and the closing screen, run once per call.
#pragma once
#include <string>
#include <string_view>

#include "platform/core/core.h"
#include "platform/runtime/runtime.h"

// The answers, in form order. They start empty and live for the whole run.
struct ApplicationAnswers {
  pc::String Handle;
  pc::String RealName;
  pc::String Address;
  pc::String ZipCode;
  pc::String HomePhone;
  pc::String ApplyingFor;
  pc::String WhyMember;
  pc::String References;
  pc::String YearsModeming;
  pc::String Age;
  pc::String BoardsVisited;
  pc::String QuizAnswer1;
  pc::String QuizAnswer2;
  pc::String QuizAnswer3;
  pc::String QuizAnswer4;
  pc::String QuizAnswer5;
  pc::String QuizAnswer6;
};
extern ApplicationAnswers Answers;

// One field of the form: where its first cell is (1-based screen column
// and row) and how many cells it has.
struct FormField {
  pc::String ApplicationAnswers::*answer;
  pc::u8 column;
  pc::u8 row;
  pc::u8 maximum;
};
constexpr int kFormFieldCount = 17;
extern const FormField FormFields[kFormFieldCount];

// The report for the sysop, recreated in the current directory every run,
// and every complete report added to the log beside it.
constexpr std::string_view kAnswerFileName = "QUILLON.NFO";
constexpr std::string_view kReportLogName = "QUILLON.LOG";
constexpr pc::u8 kFieldFill = 250;

// The drawings: the screen logo (77 visible columns, @X colour codes), its
// plain copy for the report (77 characters) and the closing art (69).
constexpr int kLogoLines = 8;
constexpr int kClosingArtLines = 7;
extern const char* const ScreenLogo[kLogoLines];
extern const char* const PlainLogo[kLogoLines];
extern const char* const ClosingArt[kClosingArtLines];

// The status bar's about line: the credit centred in 84 columns behind one
// blank, 85 characters.
pc::String MakeAboutLine();

// The form's template, drawn by colour changes and texts only: the rows
// come from the terminal's wrap at 80 columns. A caller whose window is
// known to be another width (`caller_columns` not 0 or 80) gets each row
// ended by a cursor position at the next row's start instead.
void DrawForm(int caller_columns = 0);
// Each field edited in turn, then redrawn in dark grey.
void EditFields();
// The field the caller is at (1 to 17), or 0 once the form is complete,
// into the file QUILLON_STATUS names, when it names one.
void ShowFieldStatus(int field);
// Report lines 1 to 59, each ended by CR LF.
std::string ReportText();
// The answer file cut to its two one-blank lines, as a call starts it.
void StartAnswerFile();
// The finished report after the two one-blank lines, whole: added to the
// end of the log, and put in the answer file in place of what it held.
// Each file changes whole or not at all. A log that cannot take it is
// reported; an answer file that cannot is reported and a runtime I/O
// error.
void SaveReport(std::string_view report);
void ShowClosingScreen();

// The whole flow, from DoorOpen to the halt with error level 0.
[[noreturn]] void QuillonForm();
