// The board's files: the node's drop file and configuration read at start
// and written back at exit, the conference names and the call counters read
// on demand.
#pragma once
#include <string_view>

#include "platform/runtime/runtime.h"
#include "term/board_records.h"

// BbsDir from PCEXPRESS: one trailing backslash added when missing, cut to
// 79 characters; empty when the variable is unset or empty.
void ReadBbsDir();
// BbsDir + base + the node number ("PCEDOOR.DA" gives PCEDOOR.DA<n>).
pc::String DropFileName(std::string_view base);

// Opens an existing record file read/write, denying others write access,
// with up to 21 attempts back to back.
bool OpenDropFile(pc::rt::FileRec& file, std::string_view name, pc::u16 record_size);
// The same rule with the sharing mode already chosen by SetFileSharing;
// `error`, when given, gets the last attempt's I/O error on failure.
bool OpenBoardFile(pc::rt::FileRec& file, std::string_view name, pc::u16 record_size, int* error = nullptr);

// A board file is read, and written back, only when it is a plain file at
// least its record's size: only the first record is the door's, and every
// byte after it stays as the board wrote it. A shorter file, a FIFO or a
// device is not the board's record, and writing it would damage it. The
// door says which file and why on the local screen and stderr (handle 2)
// and goes on without it.
bool IsBoardRecordFile(pc::rt::FileRec& file, std::string_view name, pc::u16 record_size);

void ReadUserRecord();
void ReadBoardConfig();
// The colour strings a board without a configuration file gets: each the
// full foreground sequence DoorTextColor would send.
void DefaultConfigColours();
// Conference n into ConferenceRecord (0 and 1 both read the first record;
// above 200 nothing is read).
void ReadConference(pc::u8 n);
// Total calls and calls today from BBS.DAT, read now; false when it could
// not be read.
bool ReadBoardStats(BoardStatsData& stats);

// Writes one record back over its file at exit: exclusive, the board
// file's attempts, the file checked again. A failure is reported with the
// file's name; false then.
bool WriteBackRecord(std::string_view name, const pc::u8* bytes, pc::u16 record_size);
// A line for the sysop, on the local screen and stderr.
void ReportToSysop(std::string_view line);
