// quillon-apps: the sysop's desk. Reads the reports the door writes, in a
// door directory (QUILLON.LOG) or a quillon-board directory (reports/ and
// calls.log), and keeps the sysop's decisions beside them.
#pragma once
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/board_text/board_text.h"

namespace apps {

constexpr int kAnswers = 17;

// One field of the report: how the door writes it and how the desk names it.
struct AnswerField {
  const char* key;      // the JSON and CSV name
  const char* label;    // the form's label, as `show` prints it
  const char* line;     // the report line's text before the answer
  int maximum;          // the most characters the form takes
};
extern const AnswerField kFields[kAnswers];

// One application, its answers as the caller typed them (code page 437).
struct Application {
  std::string id;
  std::string date;  // "YYYY-MM-DD HH:MM:SS", or empty where the source has none
  int node = -1;     // -1: not known
  std::string way;   // telnet, ssh, rlogin, ws ...; empty: not known
  std::string source;  // the file, as the sysop knows it (reports/NAME, QUILLON.LOG)
  int line = 0;        // its first line in that file
  std::array<std::string, kAnswers> answers;
};

// The sysop's mark on one application.
struct Decision {
  std::string mark;  // accepted, rejected or pending
  std::string when;  // "YYYY-MM-DD HH:MM:SS", local time
  std::string note;  // UTF-8, one line
};
using Decisions = std::map<std::string, Decision>;

// ---- reading reports (report_parser.cpp) -------------------------------------

// The lines of a text the door wrote, each without its CR LF; a last line
// with no CR LF is kept and marked.
struct Lines {
  std::vector<std::string_view> lines;
  bool last_unended = false;
};
Lines SplitLines(std::string_view text);

constexpr int kReportLines = 61;  // the two one-blank lines and lines 1 to 59

// True when lines[at] begins a report (the two one-blank lines, then the
// heading).
bool StartsReport(const Lines& text, std::size_t at);
// Reads the report at lines[at ..]: its answers, or false with the first
// line (an index into the lines) that is not as the door writes it and why.
bool ParseReport(const Lines& text, std::size_t at, Application& app, std::size_t& bad, std::string& why);

// ---- the sysop's directory (sources.cpp, calls_log.cpp) ----------------------

struct Desk {
  std::string dir;       // as given
  bool board = false;    // a quillon-board directory, else a door directory
  std::string log_path;  // the file whose lock the decisions share
  std::string decisions_path;
  std::string recordings_dir;  // board only
};

// Finds out what `dir` is; false with a message.
bool OpenDesk(const std::string& dir, Desk& desk, std::string& error);
// Every application, oldest first. A damaged or foreign file (or part of
// QUILLON.LOG) is named on stderr with its line and left out.
std::vector<Application> LoadApplications(const Desk& desk);
const Application* FindApplication(const std::vector<Application>& apps, const std::string& id);

// What calls.log says of the call that left a report.
struct CallFacts {
  std::string way;
  std::string recording;  // recordings/NAME.cast, when the call was recorded
};
// calls.log's calls by the report they left ("reports/NAME").
std::map<std::string, CallFacts> ReadCallsLog(const std::string& path);

// ---- decisions (decisions.cpp) -----------------------------------------------

Decisions LoadDecisions(const Desk& desk);
// Sets the mark of `id` under the log's lock; false with a message.
bool SaveDecision(const Desk& desk, const std::string& id, const Decision& d, std::string& error);

// ---- text (text.cpp) -----------------------------------------------------------

// A caller's code page 437 for the sysop's screen.
using board_text::Utf8;
// ASCII letters folded: for --grep.
std::string Folded(std::string_view utf8);
// One CSV field, quoted (RFC 4180), with a cell a spreadsheet would take
// for a formula escaped by a leading single quote.
std::string CsvField(std::string_view utf8);
// A sysop's note, kept to one line of printable text.
std::string CleanNote(std::string_view text);
// The whole file; empty when there is none or it cannot be read.
std::string ReadAll(const std::string& path);
// Writes `bytes` to `path` through a temporary file and a rename, keeping
// the old file's permissions (else `mode`); false with a message.
bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned mode, std::string& error);

// ---- the commands (cmd_*.cpp); each answers the exit code --------------------

int CmdList(const Desk& desk, const std::vector<std::string>& args);
int CmdShow(const Desk& desk, const std::vector<std::string>& args);
int CmdExport(const Desk& desk, const std::vector<std::string>& args);
int CmdMark(const Desk& desk, const std::vector<std::string>& args);
int CmdReplay(const Desk& desk, const std::vector<std::string>& args);

// A message on stderr, with the program's name.
void Complain(const std::string& text);

}  // namespace apps
