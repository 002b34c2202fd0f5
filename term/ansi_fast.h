// Inside the emulator: the fast path beside the parser's table. Where the
// emulator writes straight into video memory, it takes text, CR, LF, BS
// and the usual sequences found whole in one write with the console's
// cursor held (read once, put back once), and stops at the first byte it
// leaves to the table. Screen, cursor and emulator come out as the table
// alone leaves them (AnsiWritePlain; tests/fuzz/ansi_fast_path_fuzz.cpp).
#pragma once
#include "platform/core/core.h"

// Ground state, nothing of a sequence under way, direct screen writes and
// no right-margin hold.
bool AnsiFastApplies();
// Returns where it stopped: end, or the first byte it does not take.
const pc::u8* AnsiFastRun(const pc::u8* p, const pc::u8* end);
