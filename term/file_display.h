// Display files: a screen shown to the caller and the local screen, its
// ANSI or plain version chosen by the caller's terminal, optionally paged
// with "More [Y/n] >".
#pragma once
#include <string_view>

#include "platform/core/core.h"
#include "platform/runtime/runtime.h"

// The name as given, else name.ANS (ANSI callers only), else name.ASC.
// Nothing is shown or reported when none exists (false). Names are cut to
// 79.
bool DoorShowFile(std::string_view name, bool paged);

// True when the name exists and is a file (not a directory or volume label).
bool FileExists(std::string_view name);

// The steps of DoorShowFile: one chosen file shown byte by byte, and its
// open, retried back to back (101 attempts, no pause).
void DoorShowPaged(std::string_view name, bool paged);
bool ResetWithRetry(pc::rt::TextRec& file);

// The caller's screen length from his UserRecord, for the More prompt.
pc::u16 DoorScreenLength();
