// The board's command line, and where the door program is found.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/quillon-board/board.h"
#include "tools/quillon-board/proxy_wire.h"

namespace board {
namespace {

// The whole string must be a decimal number from `lo` to `hi`: "80x" fails because strtol stops at
// the x. `out` is written only on success, so a refused value leaves the option as it was.
bool ParseInt(const std::string& s, int lo, int hi, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would look
  // like a bad number.
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end || errno || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

// Directories can carry the execute permission too, hence the test for a regular file.
bool Executable(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// The door beside this program (the build directory, or P/bin when
// installed), else `quillon` on the PATH.
std::string DefaultDoor() {
  // Taken as it is, even when nothing is there: ParseOptions checks the chosen door at its end, so
  // a wrong QUILLON_DOOR is reported and not replaced by another door.
  if (const char* env = std::getenv("QUILLON_DOOR"); env && *env) return env;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    // readlink writes no terminating null, so the length has to come from `n`.
    std::string dir(self, std::size_t(n));
    // Keeps the slash: "/opt/q/bin/quillon-board" becomes "/opt/q/bin/", ready for a file name.
    dir.resize(dir.find_last_of('/') + 1);
    if (Executable(dir + "quillon")) return dir + "quillon";
  }
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string d = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    // Empty PATH entries, which a shell reads as the current directory, are skipped.
    if (!d.empty() && Executable(d + "/quillon")) return d + "/quillon";
  }
  return "";
}

// StartDoor changes to the node's directory before it runs the door, so a relative path from the
// command line would then point somewhere else. "." gives the current directory itself, without a
// "/." at its end.
std::string Absolute(const std::string& p) {
  if (!p.empty() && p[0] == '/') return p;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return p;
  std::string out = cwd;
  if (p != ".") out += "/" + p;
  return out;
}

struct SchemeEntry {
  const char* prefix;
  Scheme scheme;
};
constexpr SchemeEntry kSchemes[] = {
    {"telnet://", Scheme::kTelnet},
    {"ssh://", Scheme::kSsh},
    {"rlogin://", Scheme::kRlogin},
    {"ws://", Scheme::kWs},
};

// SCHEME://HOST:PORT, or [HOST:]PORT for telnet; an IPv6 host in brackets.
bool ParseListen(std::string s, ListenAddress& l) {
  l.scheme = Scheme::kTelnet;
  bool had_scheme = false;
  for (const SchemeEntry& e : kSchemes) {
    if (s.rfind(e.prefix, 0) == 0) {
      l.scheme = e.scheme;
      s = s.substr(std::strlen(e.prefix));
      had_scheme = true;
      break;
    }
  }
  // An unknown scheme is refused here; otherwise its name would be taken as part of a host.
  if (!had_scheme && s.find("://") != std::string::npos) return false;
  // The last colon divides host and port, as an IPv6 host has colons of its own.
  std::size_t colon = s.rfind(':');
  if (had_scheme && colon == std::string::npos) return false;
  std::string port = colon == std::string::npos ? s : s.substr(colon + 1);
  l.host = colon == std::string::npos ? "127.0.0.1" : s.substr(0, colon);
  // getaddrinfo wants the address without brackets; HostPort puts them back for messages. "[]" is
  // too short to be stripped, so the bracket test below refuses it.
  if (l.host.size() > 2 && l.host.front() == '[' && l.host.back() == ']') l.host = l.host.substr(1, l.host.size() - 2);
  return !l.host.empty() && l.host.find_first_of("[]/") == std::string::npos && ParseInt(port, 0, 65535, l.port);
}

// Empty pieces are dropped: "new,,bbs," gives "new" and "bbs", and "," gives an empty list.
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    if (comma > start) out.push_back(s.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// AddressIn compares numeric addresses only, so a host name in the list would never match a
// caller. The buffer has room for either kind; just the verdict is used.
bool NumericAddress(const std::string& s) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

// The browser's page: beside this program in the build directory, or in
// P/share/quillon when installed under P/bin.
std::string DefaultPage() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string dir(self, std::size_t(n));
  dir.resize(dir.find_last_of('/') + 1);
  // The first regular file wins, so a page beside the program goes before the installed one. From
  // "/opt/q/bin/" the second try is "/opt/q/bin/../share/quillon/quillon-board.html".
  for (std::string p : {dir + "quillon-board.html", dir + "../share/quillon/quillon-board.html"}) {
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return p;
  }
  return "";
}

}  // namespace

const char* SchemeName(Scheme s) {
  switch (s) {
    case Scheme::kTelnet: return "telnet";
    case Scheme::kSsh: return "ssh";
    case Scheme::kRlogin: return "rlogin";
    case Scheme::kWs: return "ws";
  }
  return "?";
}

// Counts on the monotonic clock, so setting the system's time does not move a deadline. The value
// is good for comparing with other values from here, not as a date: 12 s and 345678901 ns give
// 12345.
Millis NowMillis() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Millis(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The limits and defaults in this text are typed in, not taken from kMaxNodes or Options, so a
// change there has to be made here as well.
const char* Usage() {
  return "usage: quillon-board [--listen [SCHEME://][HOST:]PORT]... [--nodes N] [--spy] [--door PROGRAM]\n"
         "                     [--door-dir DIR] [--name NAME] [--minutes M] [--handle-timeout SECONDS]\n"
         "                     [--per-address N] [--ask-handle-for NAMES] [--rlogin-user server|client]\n"
         "                     [--rlogin-allow ADDRS] [--page FILE] [--proxy-protocol] [--proxy-from NETS]\n"
         "                     [--record [--record-max MB] [--record-keep DAYS]] BOARDDIR\n"
         "       quillon-board --status BOARDDIR\n"
         "  --listen          where callers connect, once per way in: telnet://HOST:PORT (or HOST:PORT),\n"
         "                    ssh://HOST:PORT, rlogin://HOST:PORT, ws://HOST:PORT (default 127.0.0.1:2323)\n"
         "  --per-address     calls at once from one address (default 3)\n"
         "  --ask-handle-for  SSH user names the board asks a handle of (default new,guest,bbs)\n"
         "  --rlogin-user     which RLogin user name is the handle: server (default) or client\n"
         "  --rlogin-allow    the boards that may call by RLogin (default 127.0.0.1,::1)\n"
         "  --page            the browser's page (default: quillon-board.html beside this program)\n"
         "  --proxy-protocol  the --listen before it takes a load balancer's PROXY header (v1 or v2)\n"
         "  --proxy-from      who may send a PROXY header: addresses or networks (default 127.0.0.0/8,::1)\n"
         "  --nodes           how many callers at once (default 10, at most 10000: nodes 0 to N-1)\n"
         "  --spy             a sysop console for each node at BOARDDIR/nodes/<n>/spy (see quillon-spy)\n"
         "  --door            the door program (default: QUILLON_DOOR, else quillon beside this program\n"
         "                    or on the PATH)\n"
         "  --door-dir        where the door's DEMO.ANS and DEMO.ASC are (default BOARDDIR)\n"
         "  --name            the board's name in the greeting and in new EXPRESS.CF<n> files\n"
         "  --minutes         each caller's time for the call (default 60)\n"
         "  --handle-timeout  how long a caller may take to give his handle (default 60)\n"
         "  --record          keeps what each caller saw in BOARDDIR/recordings/ (asciicast v2)\n"
         "  --record-max      the most one call's recording takes, in MB (default 10)\n"
         "  --record-keep     recordings older than this many days are removed (default 30; 0 keeps all)\n"
         "  --status          shows each node of the board running in BOARDDIR, and ends\n";
}

// Reads the arguments in order, then fills in what was not given and checks the result. On false
// `o` may be half filled and is not to be used. --help also returns false but sets no message,
// which tells it from a mistake.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves `i` on past the value, so the loop does not read it as an option. Whatever follows is
    // taken, even with a dash: "--name --spy" names the board "--spy".
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--listen") {
      if (!value(v)) return false;
      ListenAddress l;
      if (!ParseListen(v, l)) {
        error = "--listen takes [HOST:]PORT or telnet://, ssh://, rlogin:// or ws://HOST:PORT, not " + v;
        return false;
      }
      // Each --listen adds a way in, while a repeated list option such as --ask-handle-for
      // replaces the earlier list.
      o.listen.push_back(l);
    } else if (a == "--per-address") {
      if (!value(v)) return false;
      if (!ParseInt(v, 1, 1000, o.per_address)) {
        error = "--per-address takes 1 to 1000, not " + v;
        return false;
      }
    } else if (a == "--ask-handle-for") {
      if (!value(v)) return false;
      o.ask_handle_for = SplitCommas(v);
    } else if (a == "--rlogin-user") {
      if (!value(v)) return false;
      if (v != "server" && v != "client") {
        error = "--rlogin-user takes server or client, not " + v;
        return false;
      }
      o.rlogin_client_user = v == "client";
    } else if (a == "--proxy-protocol") {
      // The flag belongs to the latest --listen: in "--listen 2323 --proxy-protocol --listen 2424"
      // only 2323 gets it. The default listener is added after the loop, so it cannot take the
      // flag.
      if (o.listen.empty()) {
        error = "--proxy-protocol goes after the --listen it is for";
        return false;
      }
      o.listen.back().proxy = true;
    } else if (a == "--proxy-from") {
      if (!value(v)) return false;
      o.proxy_from = SplitCommas(v);
      for (const std::string& net : o.proxy_from) {
        if (!ValidNetwork(net)) {
          error = "--proxy-from takes numeric addresses and networks (ADDRESS/BITS), not " + net;
          return false;
        }
      }
      // A value such as "," passes the loop above with nothing to check, so the empty list is
      // caught here.
      if (o.proxy_from.empty()) {
        error = "--proxy-from needs at least one address";
        return false;
      }
    } else if (a == "--rlogin-allow") {
      if (!value(v)) return false;
      o.rlogin_allow = SplitCommas(v);
      for (const std::string& addr : o.rlogin_allow) {
        if (!NumericAddress(addr)) {
          error = "--rlogin-allow takes numeric addresses, not " + addr;
          return false;
        }
      }
    } else if (a == "--page") {
      if (!value(o.page)) return false;
    } else if (a == "--nodes") {
      if (!value(v)) return false;
      if (!ParseInt(v, 1, kMaxNodes, o.nodes)) {
        error = "--nodes takes 1 to " + std::to_string(kMaxNodes) + ", not " + v;
        return false;
      }
    } else if (a == "--spy") {
      o.spy = true;
    } else if (a == "--door") {
      if (!value(o.door)) return false;
    } else if (a == "--door-dir") {
      if (!value(o.door_dir)) return false;
    } else if (a == "--name") {
      if (!value(o.name)) return false;
    } else if (a == "--minutes") {
      if (!value(v)) return false;
      if (!ParseInt(v, 1, 32767, o.minutes)) {
        error = "--minutes takes 1 to 32767, not " + v;
        return false;
      }
    } else if (a == "--handle-timeout") {
      if (!value(v)) return false;
      if (!ParseInt(v, 1, 3600, o.handle_seconds)) {
        error = "--handle-timeout takes 1 to 3600 seconds, not " + v;
        return false;
      }
    } else if (a == "--record") {
      o.record = true;
    } else if (a == "--record-max") {
      if (!value(v)) return false;
      if (!ParseInt(v, 1, 100000, o.record_max_mb)) {
        error = "--record-max takes 1 to 100000 MB, not " + v;
        return false;
      }
    } else if (a == "--record-keep") {
      if (!value(v)) return false;
      if (!ParseInt(v, 0, 36500, o.record_keep_days)) {
        error = "--record-keep takes 0 to 36500 days, not " + v;
        return false;
      }
    } else if (a == "-h" || a == "--help") {
      return false;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else if (dir.empty()) {
      dir = a;
    } else {
      error = "one BOARDDIR only";
      return false;
    }
  }
  if (dir.empty()) {
    error = "no BOARDDIR given";
    return false;
  }
  // Trailing slashes go next, since paths are built as o.dir + "/...": "/srv/board//" becomes
  // "/srv/board", while "/" stays.
  o.dir = Absolute(dir);
  while (o.dir.size() > 1 && o.dir.back() == '/') o.dir.pop_back();
  // Has to follow the lines above, as the default is the finished o.dir.
  o.door_dir = o.door_dir.empty() ? o.dir : Absolute(o.door_dir);
  if (o.door.empty()) o.door = DefaultDoor();
  if (o.door.empty()) {
    error = "the door program quillon is neither beside quillon-board nor on the PATH (give --door)";
    return false;
  }
  o.door = Absolute(o.door);
  if (o.listen.empty()) o.listen.push_back({Scheme::kTelnet, "127.0.0.1", 2323});
  bool web = false;
  for (const ListenAddress& l : o.listen) web |= l.scheme == Scheme::kWs;
  if (web) {
    if (o.page.empty()) o.page = DefaultPage();
    if (o.page.empty()) {
      error = "ws:// needs the browser's page quillon-board.html (the build makes it with npm; or give --page)";
      return false;
    }
    o.page = Absolute(o.page);
  }
  // Covers a door from --door, QUILLON_DOOR or the search alike, so a wrong path stops the board
  // at its start and not the first caller's door in StartDoor.
  if (!Executable(o.door)) {
    error = "the door program " + o.door + " is not an executable file";
    return false;
  }
  return true;
}

}  // namespace board
