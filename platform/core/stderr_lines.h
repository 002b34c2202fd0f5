// Lines for the sysop on the host's standard error, from any floor. The
// screen view (platform/host/screen_view.cpp) says them: when stderr is
// the terminal the screen is mirrored onto, a line is shown where it
// covers nothing of the screen (the rows below it; with none free, the
// last row until the screen is drawn again) and written again below the
// last frame when the door ends.
#pragma once
#include <string_view>

namespace pc {

void SayOnStderr(std::string_view line);

}  // namespace pc
