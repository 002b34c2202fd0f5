// The Hayes command layer: AT commands built from a table of command
// letters and sent with a pause between characters, the modem's answers
// read as text lines or numeric codes and classified, and the speed of a
// CONNECT. It works on the ModemRecord of an open port; every operation
// leaves its outcome in PortError.
#pragma once
#include <string_view>

#include "comm/modem.h"
#include "platform/core/core.h"

// Early modems drop command characters that come faster than this.
constexpr pc::u16 HayesCharDelayMs = 10;
// Silence before and after the escape characters: longer than the modem's
// own escape guard (register S12, one second by default).
constexpr pc::i32 HayesGuardTicks = 27;

// ---- result codes ---------------------------------------------------------

constexpr pc::u16 PeNoCommand = 2931;    // command code not in the table
constexpr pc::u16 PeModemUnknown = 9940;  // neither a known text, a digit line nor a known result
constexpr pc::u16 PeModemConnect = 9941;  // a normal outcome, not reported
constexpr pc::u16 PeModemRing = 9942;
constexpr pc::u16 PeModemNoCarrier = 9943;
constexpr pc::u16 PeModemNoDialTone = 9944;
constexpr pc::u16 PeModemBusy = 9945;
constexpr pc::u16 PeModemNoAnswer = 9947;
constexpr pc::u16 PeModemError = 9950;

// ---- the command table ----------------------------------------------------
//
// Entries of a length byte L, a flags byte, L - 2 text characters and a code
// byte; a zero length byte ends the table.

constexpr pc::u8 HayesFlagPrefix = 1;  // put Prefix in front
constexpr pc::u8 HayesFlagCmdEnd = 2;  // append CmdEnd
constexpr pc::u8 HayesFlagLong = 4;    // wait LongTimeout for the answer

constexpr pc::u8 HayesHangupCommand = 7;   // H
constexpr pc::u8 HayesEscapeCommand = 21;  // +++

extern const pc::u8* const HayesCommandTable;

// The entry with that code in a command table, or nil.
const pc::u8* HayesFindCommand(const pc::u8* table, pc::u8 code);

// ---- the answer tables ----------------------------------------------------
//
// Responses: entries of a length byte L, L - 1 text characters and a result
// byte; a zero length byte ends the table. Codes: 4-byte entries (numeric
// code, speed bits high byte, speed bits low byte, result); the first entry
// has code 0 and a later one with code 0 ends the table.

// What an answer means.
constexpr pc::u8 HayesOk = 0;
constexpr pc::u8 HayesConnect = 1;
constexpr pc::u8 HayesRing = 2;
constexpr pc::u8 HayesNoCarrier = 3;
constexpr pc::u8 HayesError = 4;
constexpr pc::u8 HayesNoDialTone = 6;
constexpr pc::u8 HayesBusy = 7;
constexpr pc::u8 HayesNoAnswer = 8;
constexpr pc::u8 HayesVoice = 9;
constexpr pc::u8 HayesUnknown = 99;

extern const pc::u8* const HayesResponseTable;
extern const pc::u8* const HayesCodeTable;

// The result of a text line: the longest response text found anywhere in
// the upper-cased line (the first of equal length), 99 when none is.
pc::u8 HayesMatchResponse(const pc::u8* table, std::string_view line);
// The bit rate a numeric answer's speed bits name; bit 1 is the
// error-correction flag.
pc::i32 HayesSpeedFromBits(pc::u16 bits);

// ---- operations -----------------------------------------------------------

// Builds the command with that code (Prefix, the parameter's digits when
// it is not negative, CmdEnd as its flags say), sends it and reads the
// answer.
void ModemCommand(ModemRecord* m, pc::u8 code, pc::i16 parameter);
// Sends a ready text and, with WantResponse, reads the answer.
void ModemSend(ModemRecord* m, std::string_view text);
// The pause of CmdDelay ticks, then the text one character every 10 ms.
void ModemTransmit(ModemRecord* m, std::string_view text);
// The escape to command mode: guard time, +++, guard time, and the
// modem's echo and answer.
void ModemEscape(ModemRecord* m);
// Reads one answer, skipping command echoes: a text line (line, Verbal
// true) or a numeric code (number, Verbal false).
void ModemGetResponse(ModemRecord* m, pc::String& line, pc::i16& number, pc::u16 ticks);
// Reads and classifies one answer: LastResponse or LastNumeric, the speed
// and reliability of a CONNECT, and PortError from the result.
void ModemReadResponse(ModemRecord* m, pc::u16 ticks);
// The number after CONNECT in a line, up to LineEnd or SpeedEnd; 0 when
// there is none.
pc::i32 ModemConnectSpeed(const ModemRecord* m, std::string_view line);
