// The door's environment, and the DOS environment block for child programs.
#include <cstdlib>
#include <string>

#include "dos.h"

namespace pc::dos {

// The door's environment is the host process's; a DOS environment block for
// child programs is built from it when one is started.
std::string GetEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

}  // namespace pc::dos
