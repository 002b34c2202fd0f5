// Holds a file open through DOS with a given open mode, for sharing tests in
// another process: share_holder DOS-NAME MODE-HEX. Prints "ready" when the
// open succeeded or "denied N" with the DOS error, then waits until its
// standard input closes, closes the file and exits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: share_holder DOS-NAME MODE-HEX\n");
    return 2;
  }
  pc::Boot(pc::BootOptions{});
  pc::u16 handle = 0;
  pc::u16 err = pc::dos::Open(argv[1], pc::u8(std::strtoul(argv[2], nullptr, 16)), handle);
  if (err == pc::dos::kOk) {
    std::printf("ready\n");
  } else {
    std::printf("denied %u\n", unsigned(err));
  }
  std::fflush(stdout);
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  if (err == pc::dos::kOk) pc::dos::Close(handle);
  pc::ShutdownMachine();
  return 0;
}
