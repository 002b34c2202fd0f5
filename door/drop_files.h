// The board's files: the node's drop file and configuration read at start
// and written back at exit, the conference names and the call counters read
// on demand.
#pragma once
#include <string_view>

#include "door/board_records.h"
#include "platform/runtime.h"

// BbsDir from PCEXPRESS: one trailing backslash added when missing, cut to
// 79 characters; empty when the variable is unset or empty.
void ReadBbsDir();
// BbsDir + base + the node number ("PCEDOOR.DA" gives PCEDOOR.DA<n>).
pc::String DropFileName(std::string_view base);

// Opens an existing record file read/write, denying others write access,
// with up to 21 attempts back to back.
bool OpenDropFile(pc::rt::FileRec& file, std::string_view name, pc::u16 record_size);
// The same rule with the sharing mode already chosen by SetFileSharing.
bool OpenBoardFile(pc::rt::FileRec& file, std::string_view name, pc::u16 record_size);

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
