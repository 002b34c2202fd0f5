// quillon-apps export --csv|--json [FILE]: every application, its answers
// as UTF-8. CSV: a header row, then one row per application, every field
// quoted (RFC 4180) and a cell a spreadsheet would run as a formula made
// text. JSON: an array of one object per application, its seventeen
// answers named in "answers". FILE is written whole or not at all, readable
// by its owner only; without it the export goes to standard output.
#include <cstdio>
#include <string>

#include "tools/quillon-apps/apps.h"

namespace apps {
namespace {

struct Meta {
  const char* key;
  std::string (*value)(const Application&, const Decision*);
};

const Meta kMeta[] = {
    {"id", [](const Application& a, const Decision*) { return a.id; }},
    {"date", [](const Application& a, const Decision*) { return a.date; }},
    {"node", [](const Application& a, const Decision*) { return a.node < 0 ? "" : std::to_string(a.node); }},
    {"way_in", [](const Application& a, const Decision*) { return a.way; }},
    {"file", [](const Application& a, const Decision*) { return a.source; }},
    {"mark", [](const Application&, const Decision* d) { return d ? d->mark : ""; }},
    {"marked", [](const Application&, const Decision* d) { return d ? d->when : ""; }},
    {"note", [](const Application&, const Decision* d) { return d ? d->note : ""; }},
};

std::string Csv(const std::vector<Application>& apps, const Decisions& decisions) {
  std::string out;
  auto row = [&out](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) out += ',';
      out += CsvField(cells[i]);
    }
    out += "\r\n";
  };
  std::vector<std::string> cells;
  for (const Meta& m : kMeta) cells.push_back(m.key);
  for (const AnswerField& f : kFields) cells.push_back(f.key);
  row(cells);
  for (const Application& a : apps) {
    auto d = decisions.find(a.id);
    const Decision* dec = d == decisions.end() ? nullptr : &d->second;
    cells.clear();
    for (const Meta& m : kMeta) cells.push_back(m.value(a, dec));
    for (const std::string& answer : a.answers) cells.push_back(Utf8(answer));
    row(cells);
  }
  return out;
}

std::string Json(const std::vector<Application>& apps, const Decisions& decisions) {
  std::string out = "[";
  for (std::size_t n = 0; n < apps.size(); ++n) {
    const Application& a = apps[n];
    auto d = decisions.find(a.id);
    const Decision* dec = d == decisions.end() ? nullptr : &d->second;
    out += n ? ",\n {" : "\n {";
    for (const Meta& m : kMeta) {
      std::string v = m.value(a, dec);
      out += board_text::Json(m.key) + ": ";
      // Nothing known is null, not an empty text.
      out += v.empty() ? "null" : std::string(m.key) == "node" ? v : board_text::Json(v);
      out += ", ";
    }
    out += "\"answers\": {";
    for (int i = 0; i < kAnswers; ++i) {
      if (i) out += ", ";
      out += board_text::Json(kFields[i].key);
      out += ": ";
      out += board_text::Json(Utf8(a.answers[std::size_t(i)]));
    }
    out += "}}";
  }
  return out + "\n]\n";
}

}  // namespace

int CmdExport(const Desk& desk, const std::vector<std::string>& args) {
  std::string format, file;
  for (const std::string& a : args) {
    if (a == "--csv" || a == "--json") {
      if (!format.empty()) {
        Complain("export takes one of --csv and --json");
        return 2;
      }
      format = a;
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      file = a;
    } else {
      Complain("export takes --csv or --json and one FILE, not " + a);
      return 2;
    }
  }
  if (format.empty()) {
    Complain("export needs --csv or --json");
    return 2;
  }
  std::vector<Application> apps = LoadApplications(desk);
  Decisions decisions = LoadDecisions(desk);
  std::string text = format == "--csv" ? Csv(apps, decisions) : Json(apps, decisions);
  if (file.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::string error;
  if (!ReplaceFile(file, text, 0600, error)) {
    Complain(error);
    return 1;
  }
  std::fprintf(stderr, "quillon-apps: %zu application(s) written to %s\n", apps.size(), file.c_str());
  return 0;
}

}  // namespace apps
