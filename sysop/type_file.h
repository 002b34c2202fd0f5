// The sysop shows the caller a file: the bar becomes a one-line field for
// its path, read from the local keyboard only.
#pragma once

// Prompts on the bar, puts the last page back, and shows the file (with
// the More prompt) when it exists. ESC or an empty name shows nothing.
void TypeFilePrompt();
