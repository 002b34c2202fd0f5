// The sysop's keys on the local keyboard: bar pages, the caller's level,
// time and flags, his bell, line noise, a clear screen, chat, a file shown
// to him, a DOS shell, and three ways to end the call.
#pragma once
#include "platform/core/core.h"
#include "sysop/status_bar.h"
#include "term/door_io.h"

// Key codes of the sysop keys beyond those in term/door_io.h: extended
// keys are their scan code plus 80h.
enum : pc::u8 {
  kKeyAltQ = 0x90,
  kKeyAltT = 0x94,
  kKeyAltS = 0x9F,
  kKeyAltG = 0xA2,
  kKeyAltH = 0xA3,
  kKeyAltJ = 0xA4,
  kKeyAltL = 0xA6,
  kKeyAltZ = 0xAC,  // listed on the help page, but no action
  kKeyAltC = 0xAE,
};

// Offered every local key; true when the key was a sysop command and is
// consumed. The chat may overwrite the key (it ends holding ESC). Keys of
// the cursor block act only while Shift is held, read when the key is
// handled.
bool HandleSysopKey(pc::u8& key);
// Whether HandleSysopKey would take the key now, without acting on it.
bool IsSysopKey(pc::u8 key);

// A short 200 Hz tick on the local speaker only.
void SysopBeep();
// The kill flag's sweep: 2000 to 4000 Hz (rising) or back, 1 ms a step.
void SysopToneSweep(bool rising);

// 8 to 22 characters of codes 33 to 254 to the caller, from a generator
// that starts from the same seed in every run.
void SendGarbage();
// Puts the generator back to where every run starts (tests).
void GarbageReset();
