// Child programs on the host: started with their arguments, environment,
// standard descriptors and directory, and waited for. The process's own
// environment and arguments, for the DOS that boots on them.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pc::host {

// What a child's standard descriptor 0, 1 or 2 is, when not a descriptor of
// this process.
constexpr int kChildNothing = -1;  // /dev/null
constexpr int kChildConsole = -2;  // the console (see ChildSpec)

struct ChildSpec {
  std::string program;            // host path
  std::vector<std::string> args;  // argv, its [0] included
  std::vector<std::string> env;   // NAME=value
  std::string dir;                // working directory; "" keeps this one
  int fds[3] = {kChildNothing, kChildNothing, kChildNothing};
  // The console is the terminal on this process's stdin and stdout, which
  // the child then has to itself: Ctrl-C and Ctrl-Z reach only the child,
  // and the terminal's foreground is taken back afterwards. Otherwise the
  // console gives the child no input and its output goes to console_out.
  bool console_is_terminal = false;
};

enum class StartError { kNone, kNotFound, kNoAccess, kBadFormat, kNoMemory, kTooBig, kOther };

struct ChildOutcome {
  StartError start_error = StartError::kNone;  // the program did not start
  bool signalled = false;                      // ended by a signal
  int code = 0;                                // exit status, or the signal
};

ChildOutcome RunChild(const ChildSpec& spec, const std::function<void(const unsigned char*, std::size_t)>& console_out);

// Both stdin and stdout are terminals.
bool ConsoleIsTerminal();
// The process's environment strings, in order.
std::vector<std::string> ProcessEnvironment();
// The process's arguments after its name.
std::vector<std::string> ProcessArguments();
// A host program: a name with "/" as given, else the first along the host's
// PATH; "" when that is no executable file.
std::string FindHostProgram(const std::string& name);

}  // namespace pc::host
