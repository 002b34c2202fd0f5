// A COM port's line whose host side opens when the program first uses the
// port, not at boot: a door that only shows its help, runs in local mode
// or stops at a bad drop file never waits for a TCP caller, never listens
// and never offers telnet to anyone.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "host_line.h"

namespace pc {

class DeferredLine : public HostLine {
 public:
  // `open` gets the real line (it may wait for the caller) or says why not
  // in its argument; `name` says which setting failed, for the message.
  using Opener = std::function<std::unique_ptr<HostLine>(std::string& error)>;
  DeferredLine(Opener open, std::string name);

  // Opens the host side once; later calls do nothing. A failed open (or a
  // wait that a hang-up or termination signal ended) leaves a line with no
  // carrier that is not tried again.
  bool Activate() override;
  bool opened() const { return line_ != nullptr; }

  std::size_t Read(u8* buf, std::size_t limit) override;
  bool Write(const u8* data, std::size_t n) override;
  bool CanWrite() const override;
  LineSignals Signals() const override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  int PollFd() const override;
  short PollEvents() const override;
  void Service() override;
  void ServiceReady(short revents) override;
  void BeforeBlock() override;
  void Close() override;
  int WindowColumns() const override { return line_ ? line_->WindowColumns() : 0; }
  bool Learning() const override { return line_ && line_->Learning(); }

 private:
  enum class State { kWaiting, kOpening, kOpen, kFailed };
  Opener open_;
  std::string name_;
  std::unique_ptr<HostLine> line_;
  State state_ = State::kWaiting;
  // The UART's pins as they were set before the line was there.
  bool dtr_ = false, rts_ = false;
};

}  // namespace pc
