// The host's lines behind a COM port: a listening or outgoing TCP socket, an
// inherited descriptor, a pty, a tty device, the process's stdio.
#pragma once
#include <memory>
#include <string>

#include "platform/devices/host_line.h"

namespace pc {

// Each returns nullptr and says why in `error` when the line cannot be had.

// Listens on host:port (host empty: every interface) and waits for one
// caller, saying so on stderr.
std::unique_ptr<HostLine> OpenTcpListenLine(const std::string& host, int port, bool telnet,
                                            std::string& error);
std::unique_ptr<HostLine> OpenTcpLine(const std::string& host, int port, bool telnet,
                                      std::string& error);
// An inherited descriptor: a socket speaks telnet unless `raw` (making the
// server's offers unless `offer` is false); a tty is put into raw mode and
// its modem lines are used where it has them.
std::unique_ptr<HostLine> OpenFdLine(int fd, bool raw, std::string& error, bool offer = true);
// A new pty; its slave's name goes into `slave_name`. With `wait_for_caller`
// it blocks until someone opens the slave.
std::unique_ptr<HostLine> OpenPtyLine(bool wait_for_caller, std::string& slave_name,
                                      std::string& error);
std::unique_ptr<HostLine> OpenTtyLine(const std::string& path, std::string& error);
// The process's stdin and stdout; a socket there speaks telnet as fd:N does.
std::unique_ptr<HostLine> OpenStdioLine(bool raw, std::string& error, bool offer = true);

// The pieces of tcp-listen, for callers that connect before accepting.
// ListenTcp answers the listening descriptor (or -1) and the port it got.
int ListenTcp(const std::string& host, int port, int& bound_port, std::string& error);
// Blocks until a caller connects; closes the listening descriptor.
std::unique_ptr<HostLine> AcceptTcpLine(int listen_fd, bool telnet, std::string& error);

// The line a COM setting names, opened as the setting says (no character
// set conversion: the serial set-up wraps it).
std::unique_ptr<HostLine> OpenHostLine(const LineSpec& spec, std::string& error);

}  // namespace pc
