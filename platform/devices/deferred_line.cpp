// A COM port's host line that opens when the door first uses the port.
#include "deferred_line.h"

#include <cstdio>

#include "platform/core/stderr_lines.h"

namespace pc {

DeferredLine::DeferredLine(Opener open, std::string name) : open_(std::move(open)), name_(std::move(name)) {}

bool DeferredLine::Activate() {
  if (state_ != State::kWaiting) return false;
  state_ = State::kOpening;  // a service point inside the wait must not open it again
  std::string error;
  line_ = open_(error);
  if (!line_) {
    state_ = State::kFailed;
    SayOnStderr("quillon: " + name_ + ": " + error + "; the line stays without carrier");
    return true;
  }
  state_ = State::kOpen;
  line_->SetDtr(dtr_);
  line_->SetRts(rts_);
  return true;
}

// Until it opens the line shows nothing: no carrier, no data set, no room.
std::size_t DeferredLine::Read(u8* buf, std::size_t limit) { return line_ ? line_->Read(buf, limit) : 0; }
bool DeferredLine::Write(const u8* data, std::size_t n) { return line_ ? line_->Write(data, n) : false; }
bool DeferredLine::CanWrite() const { return line_ && line_->CanWrite(); }
LineSignals DeferredLine::Signals() const { return line_ ? line_->Signals() : LineSignals{}; }

// Stored even with no line: SetDtr(true) before the open reaches the real line from Activate.
void DeferredLine::SetDtr(bool on) {
  dtr_ = on;
  if (line_) line_->SetDtr(on);
}

void DeferredLine::SetRts(bool on) {
  rts_ = on;
  if (line_) line_->SetRts(on);
}

int DeferredLine::PollFd() const { return line_ ? line_->PollFd() : -1; }
short DeferredLine::PollEvents() const { return line_ ? line_->PollEvents() : 0; }

void DeferredLine::ServiceReady(short revents) {
  if (line_) line_->ServiceReady(revents);
}

void DeferredLine::BeforeBlock() {
  if (line_) line_->BeforeBlock();
}

void DeferredLine::Service() {
  if (line_) line_->Service();
}

void DeferredLine::Close() {
  if (line_) line_->Close();
}

}  // namespace pc
