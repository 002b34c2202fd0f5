// Terminal key sequences to BIOS keystrokes: what a key that a terminal
// (xterm, the Linux console, rxvt, screen/tmux) sends as bytes would have
// given through int 16h on a PC with a US keyboard. Pure code: the caller
// supplies the bytes and says when a pause came.
#pragma once
#include <cstddef>
#include <deque>
#include <string_view>

#include "keyboard.h"
#include "platform/core/types.h"

namespace pc {

// Bits of the shift-flag byte at 40:17. A terminal does not say which Shift
// key was held; the decoder reports the left one.
constexpr u8 kShiftRightFlag = 0x01;
constexpr u8 kShiftLeftFlag = 0x02;
constexpr u8 kCtrlFlag = 0x04;
constexpr u8 kAltFlag = 0x08;

class KeyDecoder {
 public:
  // One byte from the terminal; finished keystrokes join the queue.
  void Feed(u8 b);
  void Feed(std::string_view bytes);
  // Nothing followed within the pause: a lone ESC becomes the Esc key and
  // an unfinished sequence is settled (a key, or nothing).
  void Pause();
  // A pause would decide something: an ESC or a sequence is open, or a CR
  // came last (an LF right after it belongs to the same Enter).
  bool Waiting() const { return state_ != State::kGround || after_cr_; }

  bool HasKey() const { return !out_.empty(); }
  std::size_t KeyCount() const { return out_.size(); }
  KeyStroke TakeKey();  // the oldest; only when HasKey()
  void Reset();

 private:
  enum class State { kGround, kEsc, kCsi, kCsiBracket, kSs3, kUtf8 };

  void Ground(u8 b);
  void AfterEsc(u8 b);
  void InCsi(u8 b);
  void InSs3(u8 b);
  void InUtf8(u8 b);
  void FinishCsi(u8 final_byte);
  void Emit(const KeyStroke& k);
  void EmitChar(u8 c, u8 extra_flags);
  void EmitAltChar(u8 c);
  void EmitSpecial(int key, u8 mods);
  void EmitEsc();
  void Begin(State s);
  bool ParseParams(int* p, int& n) const;

  static constexpr std::size_t kMaxParams = 16;

  State state_ = State::kGround;
  bool alt_ = false;          // an ESC came first: Alt was held
  bool esc_pending_ = false;  // in kEsc after ESC ESC: the first one is due
  bool after_cr_ = false;     // the last byte was CR (CR LF is one Enter)
  char params_[kMaxParams] = {};
  std::size_t param_len_ = 0;
  bool bad_ = false;          // the open sequence is unknown: drop it whole
  u32 code_point_ = 0;
  int utf8_left_ = 0;
  int utf8_len_ = 0;
  std::deque<KeyStroke> out_;
};

}  // namespace pc
