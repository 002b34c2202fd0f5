// A host line in memory, where a test plays the caller on the far end.
#include "memory_line.h"

namespace pc {

namespace {
// The caller did something the UART has not seen: the machine's next
// service point looks at the line.
void Tell() {
  if (PcBooted()) Pc().MarkDue();
}
}  // namespace

void MemoryLine::CallerSends(std::string_view bytes) {
  incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
  Tell();
}

std::string MemoryLine::TakeSent() {
  std::string out;
  out.swap(sent_);
  Tell();
  return out;
}

std::size_t MemoryLine::Read(u8* buf, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && !incoming_.empty()) {
    buf[n++] = incoming_.front();
    incoming_.pop_front();
  }
  return n;
}

bool MemoryLine::Write(const u8* data, std::size_t n) {
  // After a hang-up the bytes go nowhere, as on a dead modem line.
  if (carrier_) sent_.append(reinterpret_cast<const char*>(data), n);
  return CanWrite();
}

bool MemoryLine::CanWrite() const { return !carrier_ || sent_.size() < window_; }

LineSignals MemoryLine::Signals() const {
  LineSignals s;
  s.carrier = carrier_;
  s.clear_to_send = CanWrite();
  s.data_set_ready = dsr_;
  s.ring = ring_;
  return s;
}

void MemoryLine::SetReceiveWindow(std::size_t bytes) {
  window_ = bytes;
  Tell();
}

void MemoryLine::SetCarrier(bool up) {
  carrier_ = up;
  Tell();
}

void MemoryLine::SetDataSetReady(bool on) {
  dsr_ = on;
  Tell();
}

void MemoryLine::SetRing(bool on) {
  ring_ = on;
  Tell();
}

void MemoryLine::SetDtr(bool on) {
  if (dtr_ && !on && carrier_) {
    carrier_ = false;
    ++hangups_;
  }
  dtr_ = on;
}

}  // namespace pc
