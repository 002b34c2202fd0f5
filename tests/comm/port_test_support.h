// Test support for the serial library: a fresh virtual PC with the library
// started as the program starts it, and a port record with real rings but
// no chip behind it, fed by hand as the interrupt handler would fill it.
#pragma once
#include <cstring>
#include <string_view>
#include <vector>

#include "comm/comm.h"
#include "support/vpc.h"

namespace testing_comm {

class PortTest : public testing_vpc::VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    std::memcpy(saved_base_, ComBase, sizeof ComBase);
    std::memcpy(saved_irq_, ComIrq, sizeof ComIrq);
    std::memcpy(saved_vector_, ComVector, sizeof ComVector);
    saved_mode_ = Com34AddressMode;
    UtilsStartup();
    PortStartup();
    PortApiStartup();
    PortError = 0;
  }
  void TearDown() override {
    // The address tables are the program's initialised data: put them back.
    std::memcpy(ComBase, saved_base_, sizeof ComBase);
    std::memcpy(ComIrq, saved_irq_, sizeof ComIrq);
    std::memcpy(ComVector, saved_vector_, sizeof ComVector);
    Com34AddressMode = saved_mode_;
    for (auto& e : PortTable) e = nullptr;
    VpcTest::TearDown();
  }
  pc::u32 Ticks() { return pc::Peek32(pc::kBdaTicks); }

 private:
  pc::u16 saved_base_[8];
  pc::u8 saved_irq_[8];
  pc::u8 saved_vector_[8];
  pc::u8 saved_mode_ = 2;
};

// A UART-style port record (Peekable, Buffered, options 119) over rings of
// its own, at an address no device answers. Only the ring operations are
// meaningful on it.
struct RingPort {
  explicit RingPort(pc::u16 in_size = 300, pc::u16 out_size = 64) : in(in_size), out(out_size) {
    rec.Base = 0x0100;
    rec.Options = UartDefaultOptions;
    rec.InSize = in_size;
    rec.OutSize = out_size;
    rec.InStart = rec.InHead = rec.InTail = in.data();
    rec.InEnd = in.data() + in_size;
    rec.OutStart = rec.OutHead = rec.OutTail = out.data();
    rec.OutEnd = out.data() + out_size;
    rec.Buffered = true;
    rec.Peekable = true;
    rec.TxIdle = true;
  }
  // Stores bytes at InHead as the receive handler does.
  void Feed(std::string_view bytes) {
    for (char c : bytes) {
      *rec.InHead = pc::u8(c);
      if (++rec.InHead == rec.InEnd) rec.InHead = rec.InStart;
      ++rec.InCount;
    }
  }
  PortRecord* p() { return &rec; }

  PortRecord rec;
  std::vector<pc::u8> in, out;
};

}  // namespace testing_comm
