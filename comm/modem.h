// The modem record of an open port, and hang-up.
#pragma once
#include "comm/port.h"
#include "platform/core/core.h"

struct ModemRecord {
  PortRecord* Port = nullptr;
  pc::String Text;          // command being built, then the response line
  bool Verbal = false;      // last response was a text line
  bool WantResponse = true;
  pc::u8 LineEnd = 13;
  pc::u8 LineFeed = 10;
  pc::u8 SpeedEnd = 47;     // '/' ends the speed after CONNECT
  pc::u16 ShortTimeout = 182;   // ticks, 10 s
  pc::u16 LongTimeout = 1092;   // ticks, 60 s
  pc::u16 CmdDelay = 2;         // ticks
  pc::PStr<10> Prefix = "AT";
  pc::u8 CmdEnd = 13;
  pc::u16 CmdFlags = 0;
  pc::String LastResponse;
  pc::i16 LastNumeric = -1;
  pc::PStr<10> ReliableTag;
  bool Reliable = false;
  // The command, response and result-code tables (byte-coded, each ended
  // by a zero length byte); ModemInit points them at the built-in ones.
  const pc::u8* Commands = nullptr;
  const pc::u8* Responses = nullptr;
  const pc::u8* Codes = nullptr;
  pc::i32 ConnectSpeed = 0;
};

// Hang-up by DTR holds DTR low this many ticks.
constexpr pc::i32 ModemDtrDropTicks = 8;

void ModemInit(ModemRecord*& m, PortRecord* port);
void ModemDone(ModemRecord* m);
void ModemHangup(ModemRecord* m, pc::i16 parameter, bool by_dtr);
