// A time as the local date and time the sysop's tools show.
#include <ctime>

#include "tools/board_text/board_text.h"

namespace board_text {

std::string LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace board_text
