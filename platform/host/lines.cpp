// Which host line a COM setting names: the serial set-up's opener.
#include "lines.h"

namespace pc {

std::unique_ptr<HostLine> OpenHostLine(const LineSpec& spec, std::string& error) {
  switch (spec.kind) {
    // The TCP openers take a telnet flag, the opposite of raw: raw true passes telnet false.
    case LineSpec::Kind::kTcpListen: return OpenTcpListenLine(spec.host, spec.port, !spec.raw, error);
    case LineSpec::Kind::kTcp: return OpenTcpLine(spec.host, spec.port, !spec.raw, error);
    // Here raw goes in as it is, and telnet_agreed true passes offer false.
    case LineSpec::Kind::kFd: return OpenFdLine(spec.fd, spec.raw, error, !spec.telnet_agreed);
    case LineSpec::Kind::kPty: {
      // Only fills the out parameter; OpenPtyLine, told to wait, prints the slave's name on stderr
      // itself.
      std::string name;
      return OpenPtyLine(true, name, error);
    }
    case LineSpec::Kind::kTty: return OpenTtyLine(spec.path, error);
    case LineSpec::Kind::kStdio: return OpenStdioLine(spec.raw, error, !spec.telnet_agreed);
  }
  return nullptr;
}

}  // namespace pc
