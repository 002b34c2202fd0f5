// Plays a recorded call (asciicast v2) on standard output.
#pragma once
#include <string>

namespace apps {

struct PlayOptions {
  double speed = 1.0;       // 2 plays twice as fast
  double idle_limit = 0.0;  // longest pause in seconds; 0: as recorded
};

// False with a message naming the file and the line.
bool PlayCast(const std::string& path, const PlayOptions& o, std::string& error);

}  // namespace apps
