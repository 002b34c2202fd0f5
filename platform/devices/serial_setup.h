// The machine's serial ports: which COM port has a UART, at which address
// and IRQ, and which host line is its wire. The mapping comes from
// QUILLON_COM1 .. QUILLON_COM8 (forms in host_line.h); an unmapped port has
// no UART behind its address.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "host_line.h"
#include "uart.h"
#include "platform/core/types.h"

namespace pc {

class MemoryLine;

constexpr int kComPorts = 8;

// Where COM1..COM8 sit by default: the standard addresses for COM1-4 and
// the PS/2 addresses for COM5-8; IRQ 4 for COM1/COM3, 3 for the others.
u16 DefaultComBase(int com);
int DefaultComIrq(int com);

// One QUILLON_COMn value, parsed.
struct ComSetting {
  LineSpec line;
  UartModel model = UartModel::k16550A;
  int irq = -1;  // -1: the default for the port
  u16 base = 0;  // 0: the default for the port
};
// False with a message in `error` when the text is not one of the forms.
bool ParseComSetting(std::string_view text, ComSetting& out, std::string& error);

// Opens the host line a COM setting names (or nullptr, saying why in
// `error`): installed by the boot, which knows the host's lines
// (platform/host/lines.h); without one no line opens.
using LineOpener = std::unique_ptr<HostLine> (*)(const LineSpec& spec, std::string& error);
void SetLineOpener(LineOpener open);

// Creates the UARTs of the mapped COM ports, opens their host lines, and
// writes the bases of COM1-4 into the BIOS data area (40:00; 0 where a port
// has no UART). Called by Boot.
void SerialInit();

// COM `com`'s line as the board's drop file names it (a descriptor the
// board hands over), unless the sysop has set QUILLON_COMn: his setting
// wins and nothing changes. False with the reason in `error` when the line
// cannot be had.
bool MapBoardLine(int com, const LineSpec& line, std::string& error);
// Whether the sysop has set QUILLON_COMn for COM `com`.
bool ComSetBySysop(int com);
// The board has negotiated telnet with the caller on COM `com` already: a
// line the board hands over (stdio, fd:N) from the sysop's setting offers
// nothing when it opens. Other lines are the door's own and keep theirs.
void BoardNegotiatedTelnet(int com);

// True when a COM port's line is the process's stdin/stdout: then nothing
// else may use stdout (the screen view keeps to memory or stderr).
bool StdioLineInUse();

// The UART at COM `com` (1-8), or nullptr.
Uart* ComUart(int com);
// The host line behind COM `com`, or nullptr (a FOSSIL model shares it).
HostLine* ComLine(int com);
// Takes COM `com`'s UART off the bus and leaves its line in place, for a
// FOSSIL driver to serve; the BIOS data area then shows no port there.
void DetachComUart(int com);

// Tests: puts a UART of `model` at COM `com` (1-8) with an in-memory line
// as its wire (the test plays the caller), replacing what was there. The
// line lives until the machine shuts down.
MemoryLine& AttachMemoryLine(int com, UartModel model = UartModel::k16550A);

}  // namespace pc
