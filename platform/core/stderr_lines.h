// Lines for the sysop on the host's standard error, from any floor. When
// stderr is the terminal the screen is mirrored onto, the screen view
// (platform/host/screen_view.cpp) shows them instead: where a line covers
// nothing of the screen (the rows below it; with none free, the last row
// until the screen is drawn again), and again below the last frame when
// the door ends.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pc {

void SayOnStderr(std::string_view line);

// Where the lines go while a screen view shows them; nullptr gives them
// back to stderr.
using StderrLineShower = void (*)(std::string_view line);
void ShowStderrLinesOn(StderrLineShower show);

// The lines said before the screen view came (at most 64), for it to show
// below its first frame; the first call ends the keeping.
std::vector<std::string> TakeEarlyStderrLines();

}  // namespace pc
