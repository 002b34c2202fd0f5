// quillon-apps show ID: one application, where it came from and the
// sysop's mark, then the form's labels and the caller's answers.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/quillon-apps/apps.h"

namespace apps {

int CmdShow(const Desk& desk, const std::vector<std::string>& args) {
  if (args.size() != 1) {
    Complain("show takes one ID (see quillon-apps list)");
    return 2;
  }
  std::vector<Application> apps = LoadApplications(desk);
  const Application* a = FindApplication(apps, args[0]);
  if (!a) {
    Complain("no application " + args[0] + " in " + desk.dir);
    return 1;
  }
  Decisions decisions = LoadDecisions(desk);
  std::string out = "application " + a->id + "\n";
  // Pads the name to ten columns, "way in" with four blanks, and shows an empty value as "-". A
  // name longer than ten characters would make the unsigned subtraction wrap, and building the
  // string would throw.
  auto fact = [&](const char* name, const std::string& value) {
    out += "  " + std::string(name) + std::string(10 - std::strlen(name), ' ') + (value.empty() ? "-" : value) + "\n";
  };
  fact("date", a->date);
  // A negative node means it is not known.
  fact("node", a->node < 0 ? "" : std::to_string(a->node));
  fact("way in", a->way);
  fact("file", a->source + " (line " + std::to_string(a->line) + ")");
  auto d = decisions.find(a->id);
  // Without a decision the value is empty and comes out as "-"; the note and its colon appear only
  // when there is a note.
  fact("mark", d == decisions.end() ? "" : d->second.mark + " on " + d->second.when +
                                               (d->second.note.empty() ? "" : ": " + d->second.note));
  out += "\n";
  std::size_t wide = 0;
  // The longest label has 33 characters, so "aGE" gets 30 blanks and the colons stand in one
  // column.
  for (const AnswerField& f : kFields) wide = std::max(wide, std::strlen(f.label));
  for (int i = 0; i < kAnswers; ++i) {
    const AnswerField& f = kFields[i];
    out += std::string(f.label) + std::string(wide - std::strlen(f.label), ' ') + " : " +
           Utf8(a->answers[std::size_t(i)]) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace apps
