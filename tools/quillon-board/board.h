// quillon-board: a small board and door server that runs the door for each
// caller, whichever way he came in, on a node of its own. One thread, one
// poll loop; nothing here waits on a single caller or a single door.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/devices.h"
#include "tools/board_text/board_text.h"

namespace board {

// The most nodes one board runs; the host's memory and descriptors are
// the real bound (the board says at start when they are too few).
constexpr int kMaxNodes = 10000;

// The ways a caller comes in; each ends its own protocol in the board.
enum class Scheme { kTelnet, kSsh, kRlogin, kWs };
const char* SchemeName(Scheme s);  // "telnet", "ssh", "rlogin", "ws"

struct ListenAddress {
  Scheme scheme = Scheme::kTelnet;
  std::string host;
  int port = 0;
  // Each connection opens with a load balancer's PROXY header naming the
  // caller (--proxy-protocol after this --listen).
  bool proxy = false;
};

struct Options {
  std::vector<ListenAddress> listen;  // none given: telnet on 127.0.0.1:2323
  int per_address = 3;                // calls at once from one address
  // SSH user names that are no handle: the board asks these callers.
  std::vector<std::string> ask_handle_for = {"new", "guest", "bbs"};
  bool rlogin_client_user = false;  // the handle is the handshake's client user
  std::vector<std::string> rlogin_allow = {"127.0.0.1", "::1"};
  // Who may send a PROXY header: the load balancers (addresses, networks).
  std::vector<std::string> proxy_from = {"127.0.0.0/8", "::1"};
  std::string page;  // the browser's page (ws://), found beside the program
  int nodes = 10;  // nodes 0 to nodes-1 (the door itself takes -N0 to -N9)
  bool spy = false;
  std::string dir;       // BOARDDIR, absolute
  std::string door;      // the door program
  std::string door_dir;  // where the door's own screens (DEMO.*) are; BOARDDIR by default
  std::string name = "QUILLON BOARD";
  int minutes = 60;         // a caller's time for the call
  int handle_seconds = 60;  // how long a caller may take to give his handle
  bool record = false;      // each call kept in BOARDDIR/recordings/
  int record_max_mb = 10;   // the most one call's recording may take
  int record_keep_days = 30;  // older recordings are removed (0: never)
};

// Parses the command line; false with a message in `error`.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error);
const char* Usage();

class CallRecording;

using Millis = std::int64_t;
Millis NowMillis();  // monotonic

class Way;

// One caller, from his connect to his disconnect. A telnet caller's socket
// is `fd`; one who came another way talks to the board and the door on
// `fd`, one end of a telnet line his Way keeps at the other.
struct Caller {
  enum class Phase {
    kArriving, // his Way's handshake is not done yet
    kHandle,   // answering "Your handle:"
    kLineEnd,  // Enter seen: the LF or NUL after its CR is still ours to take
    kInDoor,   // the door has the socket; the board only holds it
    kClosing,  // a last message going out, then an orderly close
  };
  int fd = -1;
  Phase phase = Phase::kHandle;
  pc::telnet::Codec telnet;
  std::string handle;
  std::string out;  // bytes waiting for the socket
  Millis deadline = 0;
  bool line_done = false;  // kLineEnd: the handle line is all taken
  bool sent_fin = false;
  int node = -1;  // 0..N-1 once given one
  bool logged = false;  // calls.log has this call's line
  std::time_t connected = 0;
  std::shared_ptr<CallRecording> recording;  // with --record
  Scheme scheme = Scheme::kTelnet;
  std::string peer;          // his address
  std::shared_ptr<Way> way;  // null for a telnet caller
  bool way_ready = false;    // the poll saw one of his Way's descriptors
};

// A node's door process and the call it serves.
struct Node {
  int number = 0;
  Caller* caller = nullptr;  // null: free
  pid_t pid = -1;            // the door, while it runs
  std::time_t start = 0;     // wall clock at the door's start
  Millis start_millis = 0;
};

// ---- the node's files ------------------------------------------------------

std::string NodeDir(const Options& o, int node);
// The door's own node number for the board's node: the door takes -N0 to
// -N9, so nodes from 10 on reuse those numbers, each in a board directory
// of its own.
int DoorNode(int node);
// Where the door finds the node's board files (its PCEXPRESS): BOARDDIR
// for nodes 0 to 9, BOARDDIR/nodes/<n>/board/ beyond, so no two running
// doors share a PCEDOOR.DA<n>.
std::string BoardFilesDir(const Options& o, int node);
// Makes BOARDDIR/nodes/<n>/ for every node and BOARDDIR/reports/; false with a message.
bool PrepareBoardDirs(const Options& o, std::string& error);
// The caller's PCEDOOR.DA<n>, and EXPRESS.CF<n> when the sysop has none;
// the door's screens linked into the node's directory; an old report
// removed. False with a message.
bool WriteNodeFiles(const Options& o, int node, const std::string& handle, std::string& error);
// The minutes the door wrote back into PCEDOOR.DA<n>, or -1.
int MinutesLeft(const Options& o, int node);
// Copies the node's report, when the form was completed, to
// BOARDDIR/reports/ under a name with the call's date, time and node.
// Answers the name given (empty when there was no whole report).
std::string CollectReport(const Options& o, int node, std::time_t start);

// ---- the door process --------------------------------------------------------

// The exit status of a door process that could not run the door (its
// setup or its exec failed; the reason is in the node's door.log). The
// door's own levels are 0, 1, 2 and 99.
constexpr int kDoorNotStarted = 127;

// Starts the door for `node` with the caller's socket as descriptor 3.
// -1 with a message when it could not be started.
pid_t StartDoor(const Options& o, int node, int socket_fd, std::string& error);

// ---- calls.log ---------------------------------------------------------------

// Appends one line; the file is created readable by the board's user only
// (it names every caller).
void LogLine(const Options& o, const std::string& line);

// ---- the loop ----------------------------------------------------------------

// Runs the board until SIGTERM, SIGINT or SIGHUP and every door has ended.
// The process exit code.
int RunBoard(const Options& o);

}  // namespace board
