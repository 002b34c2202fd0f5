// The local speaker's sounds for the sysop keys.
#include "comm/timer.h"
#include "platform/bios/bios.h"
#include "sysop/hotkeys.h"

namespace con = pc::LocalConsole;

void SysopBeep() {
  con::Sound(200);
  DelayMs(5);
  con::NoSound();
}

void SysopToneSweep(bool rising) {
  // The tone changes pitch without a pause, so it is one sound.
  for (unsigned step = 0; step <= 2000; ++step) {
    con::Sound(rising ? 2000 + step : 4000 - step);
    DelayMs(1);
  }
  con::NoSound();
}
