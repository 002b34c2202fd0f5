// The serial library's spine: the port record, the table of driver
// operations every port call goes through, the table of open ports, and the
// port API built on top of the table (timed waits, string input, flushes,
// DTR/RTS, carrier and option bits). The outcome of every call is left in
// PortError (comm/utils.h).
#pragma once
#include <string_view>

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

// The 29 operations of a driver, slot 0 to slot 28 in this order.
struct DriverTable {
  void (*PortOpen)(PortRecord*& p, pc::u8 com, pc::i32 baud, pc::u8 parity, pc::u8 data_bits,
                   pc::u8 stop_bits, pc::u16 in_size, pc::u16 out_size, pc::u16 options);
  void (*PortOpenKeep)(PortRecord*& p, pc::u8 com, pc::u16 in_size, pc::u16 out_size);
  void (*PortClose)(PortRecord*& p);
  void (*PortSetLine)(PortRecord* p, pc::i32 baud, pc::u8 parity, pc::u8 data_bits, pc::u8 stop_bits);
  void (*PortGetLine)(PortRecord* p, pc::i32& baud, pc::u8& parity, pc::u8& data_bits,
                      pc::u8& stop_bits, bool from_hardware);
  void (*PortSetModem)(PortRecord* p, bool dtr, bool rts);
  void (*PortGetModem)(PortRecord* p, bool& dtr, bool& rts);
  void (*PortGetChar)(PortRecord* p, pc::u8& b);
  void (*PortPeekChar)(PortRecord* p, pc::u8& b, pc::u16 index);
  void (*PortPutChar)(PortRecord* p, pc::u8 b);
  void (*PortStartTransmit)(PortRecord* p);
  bool (*PortCharReady)(PortRecord* p);
  bool (*PortTxReady)(PortRecord* p);
  void (*PortSendBreak)(PortRecord* p);
  void (*PortActivate)(PortRecord* p, bool hook_vector);
  void (*PortDeactivate)(PortRecord* p, bool restore_vector);
  void (*PortSaveState)(PortRecord* p, UartState& s);
  void (*PortRestoreState)(PortRecord* p, UartState& s);
  void (*PortReportError)(PortRecord* p, pc::u16 code);
  pc::u8 (*PortLineStatus)(PortRecord* p);
  pc::u8 (*PortModemStatus)(PortRecord* p);
  void (*PortSetHwFlow)(PortRecord* p, bool enable, pc::u16 full, pc::u16 resume, pc::u16 options);
  pc::u8 (*PortHwFlowState)(PortRecord* p);
  void (*PortSetSwFlow)(PortRecord* p, bool enable, pc::u16 full, pc::u16 resume, pc::u8 options);
  pc::u8 (*PortSwFlowState)(PortRecord* p);
  void (*PortSetFlowChars)(PortRecord* p, pc::u8 xon, pc::u8 xoff, bool release);
  void (*PortBufferStatus)(PortRecord* p, pc::u16& in_free, pc::u16& out_free, pc::u16& in_used,
                           pc::u16& out_used);
  void (*PortFlushBuffers)(PortRecord* p, bool receive, bool transmit);
  void (*PortSetUart)(pc::u8 com, pc::u16 base, pc::u8 irq, pc::u8 vector);
};
constexpr int DriverSlots = 29;

// The driver in force; changed only by the filling routines.
extern DriverTable Driver;

// The filling routines write every slot at once (the no-port filling keeps
// slot 18, PortReportError).
void UseNoDriver();
void UseUartDriver();  // comm/uart_driver.cpp

// ---- the slots, called by name --------------------------------------------

inline void PortOpen(PortRecord*& p, pc::u8 com, pc::i32 baud, pc::u8 parity, pc::u8 data_bits,
                     pc::u8 stop_bits, pc::u16 in_size, pc::u16 out_size, pc::u16 options) {
  Driver.PortOpen(p, com, baud, parity, data_bits, stop_bits, in_size, out_size, options);
}
inline void PortOpenKeep(PortRecord*& p, pc::u8 com, pc::u16 in_size, pc::u16 out_size) {
  Driver.PortOpenKeep(p, com, in_size, out_size);
}
inline void PortClose(PortRecord*& p) { Driver.PortClose(p); }
inline void PortSetLine(PortRecord* p, pc::i32 baud, pc::u8 parity, pc::u8 data_bits, pc::u8 stop_bits) {
  Driver.PortSetLine(p, baud, parity, data_bits, stop_bits);
}
inline void PortGetLine(PortRecord* p, pc::i32& baud, pc::u8& parity, pc::u8& data_bits,
                        pc::u8& stop_bits, bool from_hardware) {
  Driver.PortGetLine(p, baud, parity, data_bits, stop_bits, from_hardware);
}
inline void PortSetModem(PortRecord* p, bool dtr, bool rts) { Driver.PortSetModem(p, dtr, rts); }
inline void PortGetModem(PortRecord* p, bool& dtr, bool& rts) { Driver.PortGetModem(p, dtr, rts); }
inline void PortGetChar(PortRecord* p, pc::u8& b) { Driver.PortGetChar(p, b); }
inline void PortPeekChar(PortRecord* p, pc::u8& b, pc::u16 index) { Driver.PortPeekChar(p, b, index); }
inline void PortPutChar(PortRecord* p, pc::u8 b) { Driver.PortPutChar(p, b); }
inline void PortStartTransmit(PortRecord* p) { Driver.PortStartTransmit(p); }
inline bool PortCharReady(PortRecord* p) { return Driver.PortCharReady(p); }
inline bool PortTxReady(PortRecord* p) { return Driver.PortTxReady(p); }
inline void PortSendBreak(PortRecord* p) { Driver.PortSendBreak(p); }
inline void PortActivate(PortRecord* p, bool hook_vector) { Driver.PortActivate(p, hook_vector); }
inline void PortDeactivate(PortRecord* p, bool restore_vector) { Driver.PortDeactivate(p, restore_vector); }
inline void PortSaveState(PortRecord* p, UartState& s) { Driver.PortSaveState(p, s); }
inline void PortRestoreState(PortRecord* p, UartState& s) { Driver.PortRestoreState(p, s); }
inline void PortReportError(PortRecord* p, pc::u16 code) { Driver.PortReportError(p, code); }
inline pc::u8 PortLineStatus(PortRecord* p) { return Driver.PortLineStatus(p); }
inline pc::u8 PortModemStatus(PortRecord* p) { return Driver.PortModemStatus(p); }
inline void PortSetHwFlow(PortRecord* p, bool enable, pc::u16 full, pc::u16 resume, pc::u16 options) {
  Driver.PortSetHwFlow(p, enable, full, resume, options);
}
inline pc::u8 PortHwFlowState(PortRecord* p) { return Driver.PortHwFlowState(p); }
inline void PortSetSwFlow(PortRecord* p, bool enable, pc::u16 full, pc::u16 resume, pc::u8 options) {
  Driver.PortSetSwFlow(p, enable, full, resume, options);
}
inline pc::u8 PortSwFlowState(PortRecord* p) { return Driver.PortSwFlowState(p); }
inline void PortSetFlowChars(PortRecord* p, pc::u8 xon, pc::u8 xoff, bool release) {
  Driver.PortSetFlowChars(p, xon, xoff, release);
}
inline void PortBufferStatus(PortRecord* p, pc::u16& in_free, pc::u16& out_free, pc::u16& in_used,
                             pc::u16& out_used) {
  Driver.PortBufferStatus(p, in_free, out_free, in_used, out_used);
}
inline void PortFlushBuffers(PortRecord* p, bool receive, bool transmit) {
  Driver.PortFlushBuffers(p, receive, transmit);
}
inline void PortSetUart(pc::u8 com, pc::u16 base, pc::u8 irq, pc::u8 vector) {
  Driver.PortSetUart(com, base, irq, vector);
}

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
