/*
 * Follows keystrokes through the BIOS keyboard buffer: in by BiosKeyPut, by injected keys or from
 * an attached host descriptor, and out by BiosReadKey or interrupt 16h. The tests share the
 * buffer's head and tail words and the shift flags in the BIOS data area, and some move the head
 * themselves, as a program does that throws type-ahead away. The later ones put a pipe or a
 * pseudo-terminal on the host side and check that keys stay outside the buffer until they are
 * asked for, that the end of input is told only after the last key, and that the terminal gets its
 * mode back. Offsets such as 1Eh hold only on a newly started machine.
 */
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/bios/key_decoder.h"
#include "platform/host/terminal.h"
#include "support/vpc.h"

#include "support/keystroke_print.h"

namespace {

using pc::FarPtr;
using pc::KeyStroke;
using pc::Peek16;
using pc::Poke16;
using pc::Registers;
using pc::u16;
using pc::u8;

constexpr u8 S = pc::kShiftLeftFlag;
constexpr u8 C = pc::kCtrlFlag;

// Head and tail are byte offsets in segment 40h, not slot numbers: they step by two, and equal
// values mean an empty buffer.
u16 Head() { return Peek16(pc::kBdaKbdHead); }
u16 Tail() { return Peek16(pc::kBdaKbdTail); }
// What DoorReadKey and DoorFlushInput do to throw type-ahead away.
void DiscardTypeAhead() { Poke16(pc::kBdaKbdHead, Tail()); }

// The i-th keystroke of a run: distinct words, every other one shifted.
KeyStroke Nth(int i) { return KeyStroke{u8('a' + i % 26), u8(0x10 + i % 40), u8(i % 2 ? S : 0)}; }

class KeyboardTest : public testing_vpc::VpcTest {};

// The ring has sixteen two-byte slots, 1Eh to 3Ch, but holds one key less, because equal pointers
// already mean empty. Fifteen keys bring the tail to 1Eh + 30 = 3Ch; a sixteenth would wrap it to
// 1Eh, onto the head, and the full buffer would read as empty.
TEST_F(KeyboardTest, BufferHoldsFifteenKeysAndKeepsTheirOrder) {
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(pc::BiosKeyPut(Nth(i))) << i;
  EXPECT_FALSE(pc::BiosKeyPut(Nth(15))) << "the sixteenth word would make tail meet head";
  EXPECT_EQ(Head(), 0x1E);
  EXPECT_EQ(Tail(), 0x3C);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(pc::BiosReadKey(), Nth(i)) << i;
  EXPECT_FALSE(pc::BiosKeyAvailable());
  EXPECT_EQ(Head(), Tail());
}

TEST_F(KeyboardTest, PointersWrapFromTheEndOfTheRingToItsStart) {
  // One key at a time through 40 slots: the tail walks 1Eh..3Ch, then 1Eh.
  for (int i = 0; i < 40; ++i) {
    // Taken before the put, since the word is stored where the tail pointed then.
    u16 t = Tail();
    ASSERT_TRUE(pc::BiosKeyPut(Nth(i)));
    // The scan code is the high byte and the character the low one: Nth(0) is scan 10h with 'a',
    // so the word is 1061h.
    EXPECT_EQ(Peek16(FarPtr{0x40, t}), u16(Nth(i).scan << 8 | Nth(i).ch)) << i;
    EXPECT_EQ(Tail(), t == 0x3C ? 0x1E : t + 2) << i;
    EXPECT_EQ(pc::BiosReadKey(), Nth(i)) << i;
  }
  // With the head in the middle, still exactly 15 fit, across the wrap.
  ASSERT_EQ(Head(), 0x2E);
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(pc::BiosKeyPut(Nth(i))) << i;
  EXPECT_FALSE(pc::BiosKeyPut(Nth(15)));
  // Forty keys are two rounds of sixteen and eight slots more, so the head stood at 1Eh + 16 =
  // 2Eh. Fifteen further keys pass 3Ch and leave the tail one slot behind the head.
  EXPECT_EQ(Tail(), 0x2C);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(pc::BiosReadKey(), Nth(i)) << i;
}

TEST_F(KeyboardTest, Int16ReadPeekAndShiftFlags) {
  // 10h..12h are the enhanced keyboard's names for the same calls.
  for (u8 base : {u8(0x00), u8(0x10)}) {
    SCOPED_TRACE(int(base));
    Registers r;
    r.set_ah(base + 1);
    pc::Intr(0x16, r);
    // The zero flag carries the answer of this call: set means no key, clear means that AX holds
    // one.
    EXPECT_TRUE(r.zero()) << "no key";

    ASSERT_TRUE(pc::BiosKeyPut(KeyStroke{'X', 0x2D, S}));
    for (int peek = 0; peek < 2; ++peek) {
      // Cleared before each call, so that an AX left over from the last one cannot pass for an
      // answer.
      r = Registers{};
      r.set_ah(base + 1);
      pc::Intr(0x16, r);
      EXPECT_FALSE(r.zero());
      // 2Dh is the scan code and 58h the character 'X'. The loop peeks twice because a peek that
      // took the key would still get the first answer right.
      EXPECT_EQ(r.ax, 0x2D58) << "peeking leaves the key where it is";
    }
    r = Registers{};
    r.set_ah(base + 2);
    pc::Intr(0x16, r);
    // The mask keeps the Shift, Ctrl and Alt bits and leaves out the lock bits above them.
    EXPECT_EQ(r.al() & 0x0F, S) << "the peeked key's Shift shows already";

    r = Registers{};
    r.set_ah(base);
    pc::Intr(0x16, r);
    EXPECT_EQ(r.ax, 0x2D58);
    EXPECT_EQ(Head(), Tail());
    // Wipes the Shift left by this round. Otherwise the flag check of the second round would pass
    // even if its peek had set nothing.
    pc::Poke8(pc::kBdaShiftFlags, 0);
  }
}

// CX holds the word as the buffer does, scan code 1Eh over character 61h. It has no room for shift
// flags, so the key reads back with none. AL answers 0 for stored and 1 for a full buffer.
TEST_F(KeyboardTest, Int16StoresAKeystrokeUntilTheBufferIsFull) {
  Registers r;
  r.set_ah(0x05);
  r.cx = 0x1E61;
  pc::Intr(0x16, r);
  EXPECT_EQ(r.al(), 0);
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{'a', 0x1E, 0}));
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(pc::BiosKeyPut(Nth(i)));
  r = Registers{};
  r.set_ah(0x05);
  r.cx = 0x1E61;
  pc::Intr(0x16, r);
  EXPECT_EQ(r.al(), 1);
}

// A word in the buffer has no place for Shift or Ctrl, yet the flags byte must show the state that
// belongs to the key being handled. So it changes when a key is read or peeked, not when it is
// put: after all three puts it still has to show the first key's Shift, then none, then Ctrl.
TEST_F(KeyboardTest, ShiftFlagsFollowTheKeystrokeBeingRead) {
  pc::Poke8(pc::kBdaShiftFlags, 0x20);  // Num Lock on: the lock bits stay
  ASSERT_TRUE(pc::BiosKeyPut(KeyStroke{0x00, 0x48, S}));   // Shift-Up
  ASSERT_TRUE(pc::BiosKeyPut(KeyStroke{0x00, 0x48, 0}));   // Up
  ASSERT_TRUE(pc::BiosKeyPut(KeyStroke{0x00, 0x73, C}));   // Ctrl-Left

  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{0x00, 0x48, S}));
  EXPECT_EQ(pc::BiosShiftFlags(), 0x20 | S);
  EXPECT_TRUE(pc::BiosKeyAvailable());
  EXPECT_EQ(pc::BiosShiftFlags(), 0x20) << "the next key, peeked, had no Shift";
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{0x00, 0x48, 0}));
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{0x00, 0x73, C}));
  // The byte in memory itself, which a program may look at without calling the BIOS: Ctrl has come
  // in and the Num Lock bit 20h is still there.
  EXPECT_EQ(pc::Peek8(pc::kBdaShiftFlags), 0x20 | C);
}

// The head is moved by a plain memory write, so the BIOS is not told that two keys are gone. Their
// flags must not slip onto the keys that follow: scan code 4Bh has to read without Shift, and 4Dh
// with Ctrl.
TEST_F(KeyboardTest, MovingHeadToTailDiscardsKeysWithTheirFlags) {
  ASSERT_TRUE(pc::BiosKeyPut(KeyStroke{0x00, 0x48, S}));
  ASSERT_TRUE(pc::BiosKeyPut(KeyStroke{0x00, 0x50, S}));
  DiscardTypeAhead();
  EXPECT_FALSE(pc::BiosKeyAvailable());
  // The next keys come with their own flags, not with the discarded ones.
  ASSERT_TRUE(pc::BiosKeyPut(KeyStroke{0x00, 0x4B, 0}));
  ASSERT_TRUE(pc::BiosKeyPut(KeyStroke{0x00, 0x4D, C}));
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{0x00, 0x4B, 0}));
  EXPECT_EQ(pc::BiosShiftFlags() & 0x0F, 0);
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{0x00, 0x4D, C}));
  EXPECT_EQ(pc::BiosShiftFlags() & 0x0F, C);
}

TEST_F(KeyboardTest, InjectedKeysAreTypedOneAtATime) {
  pc::InjectKeys("ab\x1b[1;2A");
  EXPECT_EQ(Head(), Tail()) << "nothing enters until the program asks";
  // Asking is what lets the next injected key in, so this call must come before the tail is looked
  // at.
  EXPECT_TRUE(pc::BiosKeyAvailable());
  // Two bytes, which is one slot.
  EXPECT_EQ(Tail() - Head(), 2) << "one key, not the whole string";
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{'a', 0x1E, 0}));
  // Throwing type-ahead away after each key loses nothing that was typed
  // after it.
  DiscardTypeAhead();
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{'b', 0x30, 0}));
  DiscardTypeAhead();
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{0x00, 0x48, S}));
  EXPECT_TRUE(pc::BiosShiftFlags() & 0x03) << "Shift-Up holds Shift when it is handled";
  EXPECT_FALSE(pc::BiosKeyAvailable());
}

// The lone ESC is the row that needs the pause: without one it could still be the start of a
// sequence, and the read would have no key to return.
TEST_F(KeyboardTest, InjectedBytesEndWithAPause) {
  const std::vector<std::pair<std::string, KeyStroke>> cases = {
      {"\x1b", KeyStroke{0x1B, 0x01, 0}},
      {"\x1bq", KeyStroke{0x00, 0x10, pc::kAltFlag}},
      {"\xC3\xA9", KeyStroke{0x82, 0x00, 0}},
  };
  for (const auto& [bytes, key] : cases) {
    pc::InjectKeys(bytes);
    EXPECT_EQ(pc::BiosReadKey(), key);
    EXPECT_FALSE(pc::BiosKeyAvailable());
  }
  // A finished keystroke, with no bytes to decode and so nothing for a pause to settle.
  pc::InjectKeyStroke(KeyStroke{0x00, 0x3B, 0});
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{0x00, 0x3B, 0}));
}

// A device that types a key after a few service points, noting whether
// interrupts were enabled while the BIOS waited.
class LateTypist : public pc::Device {
 public:
  void Service() override {
    // The count goes up inside the condition, so the line below already sees the new number. Calls
    // one to four note the interrupt flag, and the fifth types the key and notes nothing.
    if (++calls == 5) pc::InjectKeyStroke(KeyStroke{'k', 0x25, 0});
    if (calls < 5) saw_interrupts_enabled = saw_interrupts_enabled || pc::InterruptsEnabled();
  }
  int calls = 0;
  bool saw_interrupts_enabled = false;
};

// The buffer starts empty, so the read can only end through the typist's key. Interrupts are
// turned off first; if the typist sees them on, the read itself enabled them for its wait.
TEST_F(KeyboardTest, ReadWaitsIdlingWithInterruptsEnabled) {
  pc::u32 ticks_before = pc::Peek32(pc::kBdaTicks);
  pc::DisableInterrupts();
  LateTypist typist;
  pc::Pc().AddDevice(&typist);
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{'k', 0x25, 0}));
  EXPECT_FALSE(pc::InterruptsEnabled()) << "the caller's flag comes back";
  pc::EnableInterrupts();
  // The machine was given a pointer to a local object, so the device has to be taken out before
  // the test returns.
  pc::Pc().RemoveDevice(&typist);
  EXPECT_TRUE(typist.saw_interrupts_enabled);
  EXPECT_GT(pc::Peek32(pc::kBdaTicks), ticks_before) << "the wait idled to later ticks";
}

TEST_F(KeyboardTest, ReadsGoThroughAHookedVector) {
  // Fetched before the vector is replaced and copied into the handler, which needs the old address
  // to pass calls on.
  pc::FarPtr bios = pc::GetIntVec(0x16);
  pc::SetIntVec(0x16, pc::RegisterFarHandler("test int 16h", [bios](Registers& r) {
    if (r.ah() == 0x01) {
      r.ax = 0x1C0D;
      r.set_zero(false);
      return;
    }
    pc::CallFar(bios, r);
  }));
  // The buffer is empty here, so only the hook's made-up Enter, 1C0Dh with the zero flag clear,
  // can make this true.
  EXPECT_TRUE(pc::BiosKeyAvailable());
  ASSERT_TRUE(pc::BiosKeyPut(KeyStroke{'q', 0x10, 0}));
  // The hook answers only function 01h. The read must go on to the old handler and bring the real
  // key, not the Enter.
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{'q', 0x10, 0}));
}

// ---- the host side: a byte stream and a terminal ---------------------------

class Pipe {
 public:
  // EXPECT, because the ASSERT macros return from the function and cannot be used in a
  // constructor.
  Pipe() { EXPECT_EQ(pipe(fd_), 0); }
  ~Pipe() {
    CloseWriter();
    close(fd_[0]);
  }
  int reader() const { return fd_[0]; }
  void Write(const std::string& s) { ASSERT_EQ(write(fd_[1], s.data(), s.size()), ssize_t(s.size())); }
  void CloseWriter() {
    if (fd_[1] >= 0) close(fd_[1]);
    // Marks the end as closed. The destructor calls CloseWriter again, and a second close of the
    // same number could hit a file opened since.
    fd_[1] = -1;
  }
  // Counts the bytes still in the pipe, which shows from outside how far the keyboard has read.
  int Unread() const {
    int n = 0;
    ioctl(fd_[0], FIONREAD, &n);
    return n;
  }

 private:
  int fd_[2] = {-1, -1};
};

TEST_F(KeyboardTest, StreamIsTypedOneKeyAtATimeAndNotReadAhead) {
  Pipe p;
  p.Write("ab\x1b[Bz\r\nc");
  pc::host::AttachHostKeys(p.reader(), 0);
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{'a', 0x1E, 0}));
  // Nine bytes were written and 'a' takes one, which leaves eight; the check allows for one byte
  // read ahead.
  EXPECT_GE(p.Unread(), 7) << "the stream is read no further than the next key";
  DiscardTypeAhead();
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{'b', 0x30, 0}));
  DiscardTypeAhead();
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{0x00, 0x50, 0}));
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{'z', 0x2C, 0}));
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{0x0D, 0x1C, 0}));
  // The LF of CR LF was still unread while the CR was taken; it is part of
  // the same Enter, even with no pause allowed at all.
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{'c', 0x2E, 0}));
  EXPECT_EQ(p.Unread(), 0);
}

// The end of a stream is the end of the keys only once the program has
// read every key before it.
TEST_F(KeyboardTest, StreamEndsWhenItsLastKeyHasBeenRead) {
  Pipe p;
  p.Write("ab");
  p.CloseWriter();
  pc::host::AttachHostKeys(p.reader(), 0);
  for (u8 want : {u8('a'), u8('b')}) {
    // Gives the machine time to run into the end of the stream early. The writer is closed
    // already, so the end could be noticed while keys are still to come.
    for (int idle = 0; idle < 3; ++idle) pc::Pc().Idle();
    EXPECT_FALSE(pc::KeyboardInputEnded()) << "before " << want;
    ASSERT_TRUE(pc::BiosKeyAvailable());
    // The question just above brought the key into the buffer, so the stream may be used up, but
    // the program has not had the key yet.
    EXPECT_FALSE(pc::KeyboardInputEnded()) << want << " is in the buffer, not read";
    EXPECT_EQ(pc::BiosReadKey().ch, want);
  }
  for (int idle = 0; idle < 3 && !pc::KeyboardInputEnded(); ++idle) pc::Pc().Idle();
  EXPECT_TRUE(pc::KeyboardInputEnded());
  EXPECT_FALSE(pc::BiosKeyAvailable());
}

TEST_F(KeyboardTest, StreamEscAloneNeedsSilenceOrTheEnd) {
  struct Case {
    std::string bytes;
    bool close_after;
    // The silence after which an open sequence counts as finished. With 0 the first moment without
    // a waiting byte is enough, yet ESC x is still Alt-X, as its x is already there to be read.
    int pause_micros;
    std::vector<KeyStroke> keys;
  };
  const KeyStroke esc{0x1B, 0x01, 0};
  const std::vector<Case> cases = {
      {"\x1b", true, pc::host::kKeyPauseMicros, {esc}},       // end of the stream
      {"\x1b", false, 0, {esc}},                              // silence
      {"\x1bx", false, 0, {KeyStroke{0x00, 0x2D, pc::kAltFlag}}},
      {"\x1b\x1b", true, pc::host::kKeyPauseMicros, {esc, esc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    Pipe p;
    p.Write(c.bytes);
    if (c.close_after) p.CloseWriter();
    pc::host::AttachHostKeys(p.reader(), c.pause_micros);
    for (const KeyStroke& k : c.keys) EXPECT_EQ(pc::BiosReadKey(), k);
    pc::Pc().Idle();
    EXPECT_FALSE(pc::BiosKeyAvailable());
    // The next row starts on a new machine, so nothing of this stream is carried over.
    testing_vpc::BootFresh();
  }
}

// Compares by field, with VMIN and VTIME from the control characters because they decide how a
// read without line mode waits.
bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// The test types at the master end, as a person at a terminal would; the slave end is what the
// machine gets as its keyboard.
class Pty {
 public:
  Pty() { EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    close(master_);
    close(slave_);
  }
  int slave() const { return slave_; }
  void Type(const std::string& s) { ASSERT_EQ(write(master_, s.data(), s.size()), ssize_t(s.size())); }
  // Asks the kernel anew at each call, so the answer is the mode at that moment and can be set
  // against a copy taken earlier.
  termios Mode() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

 private:
  int master_ = -1, slave_ = -1;
};

TEST_F(KeyboardTest, TerminalIsRawWhileAttachedAndGivenBack) {
  Pty pty;
  const termios before = pty.Mode();
  pc::host::AttachHostKeys(pty.slave());
  termios raw = pty.Mode();
  // Each of these would take keys away or change them: ICANON holds bytes back until the line
  // ends, ECHO prints them, ISIG makes a signal of Ctrl-C. Below, ICRNL would turn CR into LF and
  // IXON would use up Ctrl-S.
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
  EXPECT_EQ(raw.c_oflag, before.c_oflag) << "output handling is not the keyboard's";

  // Ctrl-C and Ctrl-S are keys, not signals or flow control.
  pty.Type("\x03\x13");
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{0x03, 0x2E, C}));
  EXPECT_EQ(pc::BiosReadKey(), (KeyStroke{0x13, 0x1F, C}));

  // A sysop types ahead (or pastes): his keys wait outside the buffer
  // until the program takes them, so throwing the buffer's type-ahead away
  // after each key loses none of them.
  const std::string pasted = "the quick brown fox jumps over";
  pty.Type(pasted);
  std::string got;
  for (std::size_t i = 0; i < pasted.size(); ++i) {
    got += char(pc::BiosReadKey().ch);
    // Three idles between reads give the pasted text its chance to run into the buffer, where the
    // discard that follows would lose it.
    for (int idle = 0; idle < 3; ++idle) pc::Pc().Idle();
    EXPECT_EQ(Tail(), Head()) << "a key entered the buffer unasked after " << got;
    DiscardTypeAhead();
  }
  EXPECT_EQ(got, pasted);
  EXPECT_FALSE(pc::KeyboardInputEnded()) << "an open terminal has not ended";

  pc::RestoreHostTerminalNow();
  EXPECT_TRUE(SameMode(pty.Mode(), before)) << "the signal path gives the mode back";

  // Attached again, since the restore above ended raw mode and the suspend and resume checks must
  // start from it.
  pc::host::AttachHostKeys(pty.slave());
  EXPECT_FALSE(SameMode(pty.Mode(), before));
  pc::host::HostKeysSuspend();
  EXPECT_TRUE(SameMode(pty.Mode(), before)) << "a child program gets the terminal as it was";
  pc::host::HostKeysResume();
  EXPECT_FALSE(pty.Mode().c_lflag & ICANON);
  pc::ShutdownMachine();
  EXPECT_TRUE(SameMode(pty.Mode(), before)) << "shutdown gives the mode back";
  EXPECT_FALSE(pc::host::HostKeysAttached());
  // Puts a running machine in place of the one shut down above.
  testing_vpc::BootFresh();
}

}  // namespace
