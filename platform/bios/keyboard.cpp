// The BIOS keyboard: the key ring in the BIOS data area and int 16h.
#include "keyboard.h"

#include <array>
#include <deque>
#include <memory>

#include "key_decoder.h"
#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/core/stderr_lines.h"

namespace pc {
namespace {

struct KeyboardState {
  // Keystrokes decoded but not yet in the BIOS buffer.
  std::deque<KeyStroke> waiting;
  bool source_ended = false;  // the key source will queue nothing more
  KeyDecoder injected;
  // The shift flags that came with each keystroke in the ring, by the
  // keystroke's offset in segment 40h. The ring itself holds only the words,
  // as on a PC; because the flags are found by offset, code that moves the
  // head or tail by hand cannot get them out of step.
  std::array<u8, 0x8000> flags_at{};
};

std::unique_ptr<KeyboardState> g_kbd;

KeyboardState& Kbd() {
  if (!g_kbd) g_kbd = std::make_unique<KeyboardState>();
  return *g_kbd;
}

// ---- the ring at 40:1E, as the BIOS keeps it -------------------------------

FarPtr InSeg40(u16 ofs) { return FarPtr{kBiosDataSeg, ofs}; }

u16 NextSlot(u16 ofs) {
  u16 next = u16(ofs + 2);
  return next >= Peek16(kBdaKbdBufEnd) ? Peek16(kBdaKbdBufStart) : next;
}

bool RingEmpty() { return Peek16(kBdaKbdHead) == Peek16(kBdaKbdTail); }

// Full when the tail would run into the head: 15 keys in 16 words.
bool RingPut(const KeyStroke& k) {
  u16 tail = Peek16(kBdaKbdTail);
  u16 next = NextSlot(tail);
  if (next == Peek16(kBdaKbdHead)) return false;
  Poke16(InSeg40(tail), u16(k.scan << 8 | k.ch));
  Kbd().flags_at[tail >> 1] = k.shift;
  Poke16(kBdaKbdTail, next);
  return true;
}

bool RingPeek(KeyStroke& k) {
  if (RingEmpty()) return false;
  u16 head = Peek16(kBdaKbdHead);
  u16 w = Peek16(InSeg40(head));
  k = KeyStroke{u8(w), u8(w >> 8), Kbd().flags_at[head >> 1]};
  return true;
}

bool RingTake(KeyStroke& k) {
  if (!RingPeek(k)) return false;
  Poke16(kBdaKbdHead, NextSlot(Peek16(kBdaKbdHead)));
  return true;
}

// 40:17 follows the keystroke being read; the lock bits above stay.
void ShowShiftFlags(u8 flags) {
  Poke8(kBdaShiftFlags, u8((Peek8(kBdaShiftFlags) & 0xF0) | (flags & 0x0F)));
}

// One keystroke at a time, and only when the program asks for a key with
// the buffer empty: whatever the sysop's speed (a paste included), a key
// is in the buffer only once the program is taking it, so code that throws
// the buffer's type-ahead away meets no key typed after the last one read.
void FeedBuffer() {
  KeyboardState& s = Kbd();
  if (s.waiting.empty() || !RingEmpty() || !RingPut(s.waiting.front())) return;
  s.waiting.pop_front();
  if (PcBooted()) Pc().NoteActivity();
}

u16 Word(const KeyStroke& k) { return u16(k.scan << 8 | k.ch); }

// int 16h. 10h-12h (the enhanced keyboard's calls) answer like 00h-02h.
void Int16(Registers& r) {
  KeyStroke k;
  switch (r.ah()) {
    case 0x00:
    case 0x10: {
      // The BIOS waits with interrupts enabled.
      Machine& m = Pc();
      bool was = m.interrupts_enabled;
      m.SetInterruptFlag(true);
      for (;;) {
        FeedBuffer();
        if (RingTake(k)) break;
        m.Idle();
      }
      m.SetInterruptFlag(was);
      m.NoteBusy(2);
      ShowShiftFlags(k.shift);
      r.ax = Word(k);
      break;
    }
    case 0x01:
    case 0x11:
      FeedBuffer();
      if (RingPeek(k)) {
        ShowShiftFlags(k.shift);
        r.ax = Word(k);
        r.set_zero(false);
      } else {
        r.set_zero(true);
      }
      break;
    case 0x02:
    case 0x12:
      r.set_al(Peek8(kBdaShiftFlags));
      break;
    case 0x05:  // store a keystroke: CH scan code, CL character
      r.set_al(RingPut(KeyStroke{r.cl(), r.ch(), 0}) ? 0 : 1);
      break;
    default:
      break;
  }
}

}  // namespace

void KeyboardInit() {
  g_kbd = std::make_unique<KeyboardState>();
  Poke16(kBdaKbdBufStart, kBdaKbdBuffer.ofs);
  Poke16(kBdaKbdBufEnd, u16(kBdaKbdBuffer.ofs + 32));
  Poke16(kBdaKbdHead, kBdaKbdBuffer.ofs);
  Poke16(kBdaKbdTail, kBdaKbdBuffer.ofs);
  Poke8(kBdaShiftFlags, 0);
  SetIntVec(0x16, RegisterFarHandler("bios int 16h", Int16));
}

bool BiosKeyPut(const KeyStroke& k) { return RingPut(k); }

// The calls go through the vector, so a program that hooked int 16h is
// asked like on a PC.
bool BiosKeyAvailable() {
  Registers r;
  r.ax = 0x0100;
  Intr(0x16, r);
  return !r.zero();
}

bool BiosPeekKey(KeyStroke& k) {
  Registers r;
  r.ax = 0x0100;
  Intr(0x16, r);
  if (r.zero()) return false;
  k = KeyStroke{r.al(), r.ah(), u8(Peek8(kBdaShiftFlags) & 0x0F)};
  return true;
}

KeyStroke BiosReadKey() {
  Registers r;
  r.ax = 0x0000;
  Intr(0x16, r);
  return KeyStroke{r.al(), r.ah(), u8(Peek8(kBdaShiftFlags) & 0x0F)};
}

u8 BiosShiftFlags() {
  Registers r;
  r.ax = 0x0200;
  Intr(0x16, r);
  return r.al();
}

void InjectKeys(std::string_view host_bytes) {
  KeyDecoder& d = Kbd().injected;
  d.Feed(host_bytes);
  d.Pause();
  while (d.HasKey()) Kbd().waiting.push_back(d.TakeKey());
}

void InjectKeyStroke(const KeyStroke& k) {
  Kbd().waiting.push_back(k);
}

void KeyboardQueueKey(const KeyStroke& k) { Kbd().waiting.push_back(k); }

bool KeyboardHoldsKeys() { return !Kbd().waiting.empty(); }

void KeyboardNoteSourceEnded() { Kbd().source_ended = true; }

bool KeyboardInputEnded() { return Kbd().source_ended && Kbd().waiting.empty() && RingEmpty(); }

void KeyboardReportEnded() { SayOnStderr("quillon: the keyboard's input has ended; hanging up"); }

}  // namespace pc
