// A resident FOSSIL driver on int 14h: revision 5's functions 00h to 0Fh
// and 1Bh, with receive and transmit buffers of its own over a COM port's
// host line.
//
// With QUILLON_FOSSIL=1 the driver is loaded at boot and serves every
// mapped COM port instead of a UART: the port's line stays, its UART leaves
// the bus (as when a FOSSIL owns the chip, nothing else may program it), so
// a door that asks for the UART driver there finds no UART. Without the
// setting int 14h has no FOSSIL behind it and function 04h does not answer
// 1954h.
#pragma once
#include <cstddef>

#include "host_line.h"
#include "platform/core/types.h"

namespace pc {

class MemoryLine;

namespace fossil {

constexpr u16 kSignature = 0x1954;
constexpr u8 kMaxFunction = 0x1B;
constexpr u8 kRevision = 5;
constexpr int kPorts = 8;  // FOSSIL ports 0 to 7: COM1 to COM8

// Buffer sizes. The transmit ring keeps one byte in reserve (its free count
// never reaches its size), as the drivers of the time did; the receive
// count is exact, since programs take size - free as the bytes waiting.
constexpr u16 kReceiveSize = 4096;
constexpr u16 kTransmitSize = 4096;

// Status word (functions 00h, 01h, 03h): AH line, AL modem.
constexpr u8 kDataReady = 0x01;   // AH: something in the receive buffer
constexpr u8 kOverrun = 0x02;     // AH: bytes lost (never: the line holds them)
constexpr u8 kTxRoom = 0x20;      // AH: room in the transmit buffer
constexpr u8 kTxEmpty = 0x40;     // AH: transmit buffer empty
constexpr u8 kAlwaysSet = 0x08;   // AL: set in every reply
constexpr u8 kCts = 0x10;
constexpr u8 kDsr = 0x20;
constexpr u8 kRing = 0x40;
constexpr u8 kCarrier = 0x80;

// Function 0Fh flow bits.
constexpr u8 kObeyXonXoff = 0x01;   // a received XOFF holds the transmitter
constexpr u8 kCtsRts = 0x02;        // CTS holds the transmitter; RTS drops when full
constexpr u8 kSendXonXoff = 0x08;   // XOFF sent when the receive buffer fills

// The line as a board leaves it: 38,400 bps, no parity, 1 stop bit, 8 bits.
constexpr u8 kBoardLine = 0x23;

// Function 1Bh's block: 19 bytes, at most CX of them written.
constexpr u16 kInfoSize = 19;

}  // namespace fossil

// Boot: loads the driver when QUILLON_FOSSIL is 1 (after SerialInit).
void FossilInit();

// Loads the driver with no ports: int 14h is hooked, the driver unloads at
// shutdown (sending what its transmit buffers still hold).
void FossilInstall();
bool FossilInstalled();
// Serves FOSSIL port `port` (0-7) over `line`, which the driver does not
// own, as a board leaves it: initialised, DTR and RTS up, kBoardLine.
void FossilServe(int port, HostLine* line);
// Tests: serves `port` over an in-memory line of the driver's own.
MemoryLine& FossilAttachMemoryLine(int port);

// Tests: how many bytes wait in a port's buffers.
std::size_t FossilReceiveCount(int port);
std::size_t FossilTransmitCount(int port);

}  // namespace pc
