// The serial library's spine: the port record, the table of driver
// operations every port call goes through, the table of open ports, and the
// port API built on top of the table (timed waits, string input, flushes,
// DTR/RTS, carrier and option bits). The outcome of every call is left in
// PortError (comm/utils.h).
#pragma once
#include <string_view>
#include <utility>

#include "comm/timer.h"
#include "comm/utils.h"
#include "platform/core/core.h"

// ---- result codes -------------------------------------------------------
//
// A code of 10000 or more also went to the port's ErrorProc; the code
// modulo 10000 names the condition.
constexpr pc::u16 PeReported = 10000;
constexpr pc::u16 PeNoMemory = 8;           // record or buffer
constexpr pc::u16 PeNoEntry = 2900;         // no free port entry / interrupt slot
constexpr pc::u16 PeOverrun = 2901;
constexpr pc::u16 PeParity = 2902;
constexpr pc::u16 PeFraming = 2903;
constexpr pc::u16 PeOverflow = 2921;        // bytes lost, or no room to send
constexpr pc::u16 PeNoChar = 2922;          // no received byte
constexpr pc::u16 PeTimeout = 2923;
constexpr pc::u16 PeIncomplete = 2924;      // string incomplete
constexpr pc::u16 PeTooLong = 2925;         // string longer than 255
constexpr pc::u16 PeAborted = 2926;         // wait ended by AbortFunc
constexpr pc::u16 PeNoFossil = 2950;
constexpr pc::u16 PeFossilLine = 8900;
constexpr pc::u16 PeBufferSize = 8901;      // buffer size outside 10..65521
constexpr pc::u16 PeFlowRange = 18901;      // flow thresholds out of range
constexpr pc::u16 PeBadBaud = 8903;
constexpr pc::u16 PeBadArg = 8904;
constexpr pc::u16 PeNoDriver = 8905;
constexpr pc::u16 PeNoUart = 8906;
constexpr pc::u16 PeBadParity = 8907;
constexpr pc::u16 PeNotPeekable = 18910;
constexpr pc::u16 PeNotOffered = 18911;

// ---- option word (bits by value) ----------------------------------------

constexpr pc::u16 OptPartialString = 1;    // string input may return what came so far
constexpr pc::u16 OptKeepDelimiter = 2;    // keep the delimiter at the end of strings
constexpr pc::u16 OptReserved4 = 4;        // no effect
constexpr pc::u16 OptNoCase = 8;           // case-insensitive waits and delimiters
constexpr pc::u16 OptRestoreUart = 16;     // close restores the UART as found
constexpr pc::u16 OptDropModem = 32;       // close writes 0 to modem control
constexpr pc::u16 OptRaiseModem = 64;      // PortOpen raises DTR and RTS
constexpr pc::u16 OptSecondPic = 4096;     // driver-owned: IRQ on the second 8259
constexpr pc::u16 OptFossilWait = 8192;    // FOSSIL: transmit with wait
constexpr pc::u16 OptFossilTrueFree = 16384;
constexpr pc::u16 OptFossilReserve = 32768;

constexpr pc::u16 UartDefaultOptions = 119;           // 0077h
constexpr pc::u16 FossilDefaultOptions = 119 + 40960;  // A077h
constexpr pc::u16 ProtectedOptions = OptSecondPic;

// ---- records --------------------------------------------------------------

// A UART's registers and interrupt vector as found at open.
struct UartState {
  pc::u8 Ier = 0;
  pc::u8 Mcr = 0;
  pc::u8 Lcr = 0;
  pc::u8 DivLow = 0;
  pc::u8 DivHigh = 0;
  pc::u8 Fifo = 0;  // interrupt identification as read (16550A only)
  pc::FarPtr Vector;
};

struct PortRecord;

using PortCloseProc = void (*)(PortRecord*& p);
using PortErrorProc = void (*)(pc::u32 data, pc::u16& code);
using PortAbortFunc = bool (*)();

void PortDefaultErrorProc(pc::u32 data, pc::u16& code);
bool PortDefaultAbortFunc();

struct PortRecord {
  pc::u16 Base = 0;
  pc::u16 Options = 0;
  pc::u16 InSize = 0;
  pc::u16 InCount = 0;
  pc::u16 OutSize = 0;
  pc::u16 OutCount = 0;
  pc::u16 Overflows = 0;
  pc::u16 SwFull = 0;
  pc::u16 SwResume = 0;
  pc::u16 HwFull = 0;
  pc::u16 HwResume = 0;
  pc::i32 Baud = 0;
  pc::u8* InStart = nullptr;  // receive ring; the handler writes at InHead
  pc::u8* InHead = nullptr;
  pc::u8* InTail = nullptr;
  pc::u8* InEnd = nullptr;
  pc::u8* OutStart = nullptr;  // transmit ring; the handler sends from OutTail
  pc::u8* OutHead = nullptr;
  pc::u8* OutTail = nullptr;
  pc::u8* OutEnd = nullptr;
  pc::u8 ComNumber = 0;
  pc::u8 Vector = 0;
  pc::u8 Irq = 0;
  pc::u8 IerShadow = 0;
  pc::u8 TableIndex = 0;
  pc::u8 IrqSlot = 0;
  pc::u8 ModemStatus = 0;
  pc::u8 ModemControl = 0;
  pc::u8 LineStatus = 0;
  pc::u8 LineControl = 0;
  pc::u8 SwFlow = 0;
  bool TxHeldByXoff = false;
  bool XoffSent = false;
  pc::u8 XonChar = 17;
  pc::u8 XoffChar = 19;
  bool BreakSeen = false;
  bool TxIdle = false;
  bool Buffered = false;
  bool TxIntOn = false;
  bool Peekable = false;
  bool Is8250B = false;
  pc::u8 Parity = 0;
  pc::u8 DataBits = 0;
  pc::u8 StopBits = 0;
  pc::u8 LastRx = 0;
  pc::u8 TxHeld = 0;
  pc::u8 HwExpect = 0;
  pc::u8 HwCheck = 0;
  pc::u8 HwActive = 0;
  pc::u8 HwMask = 0;
  bool RxHeld = false;
  bool StripClass = false;
  PortCloseProc CloseProc = nullptr;
  PortErrorProc ErrorProc = PortDefaultErrorProc;
  pc::u32 ErrorData = 0;
  PortAbortFunc AbortFunc = PortDefaultAbortFunc;
  UartState SavedUart;
};

// ---- the driver table -------------------------------------------------------

// The 29 operations of a driver, slot 0 to slot 28 in this order. Each is a
// function type, so a driver declares its own by name alone
// (`driver_op::Open UartPortOpen;`) and the compiler holds every driver to
// the one signature written here.
namespace driver_op {
using Open = void(PortRecord*& p, pc::u8 com, pc::i32 baud, pc::u8 parity, pc::u8 data_bits, pc::u8 stop_bits,
                  pc::u16 in_size, pc::u16 out_size, pc::u16 options);
using OpenKeep = void(PortRecord*& p, pc::u8 com, pc::u16 in_size, pc::u16 out_size);
using Close = void(PortRecord*& p);
using SetLine = void(PortRecord* p, pc::i32 baud, pc::u8 parity, pc::u8 data_bits, pc::u8 stop_bits);
using GetLine = void(PortRecord* p, pc::i32& baud, pc::u8& parity, pc::u8& data_bits, pc::u8& stop_bits,
                     bool from_hardware);
using SetModem = void(PortRecord* p, bool dtr, bool rts);
using GetModem = void(PortRecord* p, bool& dtr, bool& rts);
using GetChar = void(PortRecord* p, pc::u8& b);
using PeekChar = void(PortRecord* p, pc::u8& b, pc::u16 index);
using PutChar = void(PortRecord* p, pc::u8 b);
using StartTransmit = void(PortRecord* p);
using CharReady = bool(PortRecord* p);
using TxReady = bool(PortRecord* p);
using SendBreak = void(PortRecord* p);
using Activate = void(PortRecord* p, bool hook_vector);
using Deactivate = void(PortRecord* p, bool restore_vector);
using SaveState = void(PortRecord* p, UartState& s);
using RestoreState = void(PortRecord* p, UartState& s);
using ReportError = void(PortRecord* p, pc::u16 code);
using LineStatus = pc::u8(PortRecord* p);
using ModemStatus = pc::u8(PortRecord* p);
using SetHwFlow = void(PortRecord* p, bool enable, pc::u16 full, pc::u16 resume, pc::u16 options);
using HwFlowState = pc::u8(PortRecord* p);
using SetSwFlow = void(PortRecord* p, bool enable, pc::u16 full, pc::u16 resume, pc::u8 options);
using SwFlowState = pc::u8(PortRecord* p);
using SetFlowChars = void(PortRecord* p, pc::u8 xon, pc::u8 xoff, bool release);
using BufferStatus = void(PortRecord* p, pc::u16& in_free, pc::u16& out_free, pc::u16& in_used,
                          pc::u16& out_used);
using FlushBuffers = void(PortRecord* p, bool receive, bool transmit);
using SetUart = void(pc::u8 com, pc::u16 base, pc::u8 irq, pc::u8 vector);
}  // namespace driver_op

struct DriverTable {
  driver_op::Open* PortOpen;
  driver_op::OpenKeep* PortOpenKeep;
  driver_op::Close* PortClose;
  driver_op::SetLine* PortSetLine;
  driver_op::GetLine* PortGetLine;
  driver_op::SetModem* PortSetModem;
  driver_op::GetModem* PortGetModem;
  driver_op::GetChar* PortGetChar;
  driver_op::PeekChar* PortPeekChar;
  driver_op::PutChar* PortPutChar;
  driver_op::StartTransmit* PortStartTransmit;
  driver_op::CharReady* PortCharReady;
  driver_op::TxReady* PortTxReady;
  driver_op::SendBreak* PortSendBreak;
  driver_op::Activate* PortActivate;
  driver_op::Deactivate* PortDeactivate;
  driver_op::SaveState* PortSaveState;
  driver_op::RestoreState* PortRestoreState;
  driver_op::ReportError* PortReportError;
  driver_op::LineStatus* PortLineStatus;
  driver_op::ModemStatus* PortModemStatus;
  driver_op::SetHwFlow* PortSetHwFlow;
  driver_op::HwFlowState* PortHwFlowState;
  driver_op::SetSwFlow* PortSetSwFlow;
  driver_op::SwFlowState* PortSwFlowState;
  driver_op::SetFlowChars* PortSetFlowChars;
  driver_op::BufferStatus* PortBufferStatus;
  driver_op::FlushBuffers* PortFlushBuffers;
  driver_op::SetUart* PortSetUart;
};
constexpr int DriverSlots = 29;

// The driver in force; changed only by the filling routines.
extern DriverTable Driver;

// The filling routines write every slot at once (the no-port filling keeps
// slot 18, PortReportError).
void UseNoDriver();
void UseUartDriver();  // comm/uart_driver.cpp

// ---- the slots, called by name --------------------------------------------

// PortOpen(...) is Driver.PortOpen(...): the call goes to the driver in
// force with the arguments as given.
template <typename... A>
decltype(auto) PortOpen(A&&... a) { return Driver.PortOpen(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortOpenKeep(A&&... a) { return Driver.PortOpenKeep(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortClose(A&&... a) { return Driver.PortClose(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortSetLine(A&&... a) { return Driver.PortSetLine(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortGetLine(A&&... a) { return Driver.PortGetLine(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortSetModem(A&&... a) { return Driver.PortSetModem(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortGetModem(A&&... a) { return Driver.PortGetModem(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortGetChar(A&&... a) { return Driver.PortGetChar(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortPeekChar(A&&... a) { return Driver.PortPeekChar(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortPutChar(A&&... a) { return Driver.PortPutChar(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortStartTransmit(A&&... a) { return Driver.PortStartTransmit(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortCharReady(A&&... a) { return Driver.PortCharReady(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortTxReady(A&&... a) { return Driver.PortTxReady(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortSendBreak(A&&... a) { return Driver.PortSendBreak(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortActivate(A&&... a) { return Driver.PortActivate(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortDeactivate(A&&... a) { return Driver.PortDeactivate(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortSaveState(A&&... a) { return Driver.PortSaveState(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortRestoreState(A&&... a) { return Driver.PortRestoreState(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortReportError(A&&... a) { return Driver.PortReportError(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortLineStatus(A&&... a) { return Driver.PortLineStatus(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortModemStatus(A&&... a) { return Driver.PortModemStatus(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortSetHwFlow(A&&... a) { return Driver.PortSetHwFlow(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortHwFlowState(A&&... a) { return Driver.PortHwFlowState(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortSetSwFlow(A&&... a) { return Driver.PortSetSwFlow(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortSwFlowState(A&&... a) { return Driver.PortSwFlowState(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortSetFlowChars(A&&... a) { return Driver.PortSetFlowChars(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortBufferStatus(A&&... a) { return Driver.PortBufferStatus(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortFlushBuffers(A&&... a) { return Driver.PortFlushBuffers(std::forward<A>(a)...); }
template <typename... A>
decltype(auto) PortSetUart(A&&... a) { return Driver.PortSetUart(std::forward<A>(a)...); }

// What both drivers put into slot 18: PortError set to the code, the
// ErrorProc unless it is the default, then the class stripped when
// StripClass is set.
void PortReportErrorCommon(PortRecord* p, pc::u16 code);

// ---- open ports -------------------------------------------------------------

// Entries 1 to 36, each nil or an open port (entry 0 unused). UART ports
// take 1 to 8, FOSSIL ports 9 to 36.
constexpr int PortTableSize = 36;
extern PortRecord* PortTable[PortTableSize + 1];

// The lowest free entry in first..last, or 0.
int PortTableFree(int first, int last);

// Start-up in this order: no-port entries, port table cleared, the exit
// procedure that closes leftover ports chained, then the FOSSIL driver and
// the UART driver fill the table (so the UART driver is the default).
void PortStartup();
// The port API's own start-up, after the timers: the default character hook.
void PortApiStartup();

// ---- delimiter sets ---------------------------------------------------------

// A bit set of the 256 byte values: value v is bit v mod 8 of byte v div 8.
struct PortCharSet {
  pc::u8 bits[32] = {};
};

PortCharSet MakeCharSet(std::string_view chars);
void CharSetAdd(PortCharSet& s, pc::u8 v);
bool CharSetHas(const PortCharSet& s, pc::u8 v);
bool CharSetEmpty(const PortCharSet& s);
// Letters gain their other case: v in 64..96 adds v + 32, then v in 96..128
// adds v - 32.
void CharSetAddCaseVariants(PortCharSet& s);

// Called by PortWaitString with every byte it takes; the default does nothing.
using PortCharHookProc = void (*)(PortRecord* p, pc::u8 b);
extern PortCharHookProc PortCharHook;
void PortDefaultCharHook(PortRecord* p, pc::u8 b);

// ---- port API -----------------------------------------------------------------

bool PortTimedOut(PortRecord* p, const EventTimer& t);
void PortGetCharWait(PortRecord* p, pc::u8& b, pc::u16 ticks);
void PortPeekCharWait(PortRecord* p, pc::u8& b, pc::u16 index, pc::u16 ticks);
// Whether a complete string is buffered (Peekable ports; others report 18910).
bool PortDelimiterScan(PortRecord* p, pc::u8 max_length, const PortCharSet& delimiters);
void PortGetString(PortRecord* p, pc::String& s, pc::u8 max_length, const PortCharSet& delimiters);
void PortGetStringWait(PortRecord* p, pc::String& s, pc::u8 max_length, const PortCharSet& delimiters,
                       pc::u16 ticks);
void PortWaitString(PortRecord* p, std::string_view s, pc::u16 ticks);
void PortDrainOut(PortRecord* p, pc::u16 ticks);
void PortFlushIn(PortRecord* p);
void PortFlushOut(PortRecord* p);
pc::u16 PortInCount(PortRecord* p);
void PortHwFlowOn(PortRecord* p, pc::u16 full, pc::u16 resume, pc::u16 options);
void PortSetDTR(PortRecord* p, bool on);
void PortSetRTS(PortRecord* p, bool on);
pc::u8 PortModemBits(PortRecord* p, pc::u8 mask);
bool PortCarrier(PortRecord* p);
bool PortTxEmpty(PortRecord* p);
void PortOptionsOn(PortRecord* p, pc::u16 bits);
void PortOptionsOff(PortRecord* p, pc::u16 bits);
bool PortOptionsAre(PortRecord* p, pc::u16 bits);
