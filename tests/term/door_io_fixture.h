// The door's terminal under test: a fresh virtual PC, the kit's globals at
// their initial values, every text the local screen is given recorded, and
// a scripted caller behind the driver table (what he types, what he got).
#pragma once
#include <deque>
#include <string>
#include <string_view>

#include "comm/port.h"
#include "support/vpc.h"
#include "term/ansi.h"
#include "term/door_io.h"
#include "term/door_state.h"

namespace testing_term {

// The caller at the other end of a port that only the driver table knows.
struct ScriptedCaller {
  std::deque<pc::u8> typed;  // bytes still to arrive
  std::string received;      // every byte sent to him
  bool carrier = true;
  int tx_busy = 0;           // PortTxReady answers false this many times
  int tx_ready_polls = 0;
  std::string flushes;       // "I" receive, "O" transmit, in call order
  pc::u16 get_char_error = 0;  // PortError after the next PortGetChar
};

inline ScriptedCaller caller;
inline std::string echoed;  // what LocalEcho handed to the local screen
inline PortRecord caller_port;

inline void RecordEcho(std::string_view text) { echoed.append(text); }

inline void InstallScriptedCaller() {
  UseNoDriver();
  Driver.PortCharReady = [](PortRecord*) { return !caller.typed.empty(); };
  Driver.PortGetChar = [](PortRecord*, pc::u8& b) {
    b = caller.typed.empty() ? 0 : caller.typed.front();
    if (!caller.typed.empty()) caller.typed.pop_front();
    SetPortError(caller.get_char_error);
    caller.get_char_error = 0;
  };
  Driver.PortTxReady = [](PortRecord*) {
    ++caller.tx_ready_polls;
    if (caller.tx_busy > 0) {
      --caller.tx_busy;
      return false;
    }
    return true;
  };
  Driver.PortPutChar = [](PortRecord*, pc::u8 b) { caller.received += char(b); };
  Driver.PortModemStatus = [](PortRecord*) { return pc::u8(caller.carrier ? 0x80 : 0); };
  Driver.PortFlushBuffers = [](PortRecord*, bool receive, bool transmit) {
    if (transmit) caller.flushes += 'O';
    if (receive) {
      caller.flushes += 'I';
      caller.typed.clear();
    }
  };
}

class DoorIoTest : public testing_vpc::VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    DoorStateReset();
    AnsiEmulatorReset();
    UseNoDriver();
    DoorState.CarrierCheck = 0;  // local mode, as DoorOpen leaves it
    echoed.clear();
    caller = ScriptedCaller{};
    caller_port = PortRecord{};
    SetDoorEchoTap(RecordEcho);
  }
  void TearDown() override {
    SetDoorEchoTap(nullptr);
    UseNoDriver();
    VpcTest::TearDown();
  }

  // Remote mode with carrier watched, the caller about to type `keys`.
  void GoRemote(std::string_view keys = "") {
    InstallScriptedCaller();
    DoorState.LocalMode = 0;
    DoorState.CarrierCheck = 1;
    DoorState.PortHandle = &caller_port;
    caller.typed.clear();
    Type(keys);
  }
  static void Type(std::string_view keys) {
    for (char c : keys) caller.typed.push_back(pc::u8(c));
  }
  static std::string TakeEcho() {
    std::string s;
    s.swap(echoed);
    return s;
  }
};

}  // namespace testing_term
