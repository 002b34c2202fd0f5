// What a caller's terminal sends after ESC for a key: a control sequence
// (ESC "[" parameters, intermediates, a final byte) or a single shift
// (ESC "O" and a final byte). The parser is fed the bytes after the ESC one
// at a time; the door's key reader owns the waiting between them.
#pragma once
#include <cstddef>

#include "platform/core/core.h"

class CallerSequence {
 public:
  enum class Step {
    kMore,     // the sequence goes on: wait for its next byte
    kKey,      // it is complete and names a key: key()
    kDropped,  // it is complete and names no key the door knows
    kBroken,   // the byte ends the sequence without being part of it: the
               // sequence so far is dropped and the byte is a key of its own
  };

  // Just after an ESC.
  void Begin();
  Step Feed(pc::u8 b);
  pc::u8 key() const { return key_; }
  // Nothing but ESC has come so far (a lone ESC if nothing follows).
  bool JustEsc() const { return state_ == State::kEsc; }

 private:
  enum class State { kEsc, kCsi, kSs3 };

  Step Finish(pc::u8 final_byte);

  static constexpr std::size_t kMaxParams = 8;

  State state_ = State::kEsc;
  char params_[kMaxParams] = {};
  std::size_t param_len_ = 0;
  bool unknown_ = false;  // intermediates or too many parameters: no key
  pc::u8 key_ = 0;
};
