// The caller's character set, between the UART and his host line. The door
// speaks code page 437, as BBS terminals do; a caller on a UTF-8 terminal
// gets every byte sent translated to the glyph the local screen shows, and
// what he types back in code page 437, so answers keep their bytes.
//
// With Charset::kAuto his terminal is asked at connect: a cursor position
// report, a two-byte UTF-8 character, another report. One column between
// the reports is a UTF-8 terminal; two columns, or no answer within half a
// second, a code page 437 one. The door's output waits for the decision;
// the reports never reach the door, and the probe's cells are blanked
// again. After the deadline nothing waits for an answer: a report that
// arrives whole is still taken out, anything else goes on to the door at
// once.
#pragma once
#include <memory>
#include <string>

#include "host_line.h"
#include "platform/core/clock.h"

namespace pc {

class CharsetLine : public HostLine {
 public:
  CharsetLine(std::unique_ptr<HostLine> inner, Charset charset);

  // kAuto while the caller's terminal has not answered the probe.
  Charset charset() const { return charset_; }

  std::size_t Read(u8* buf, std::size_t limit) override;
  bool Write(const u8* data, std::size_t n) override;
  bool CanWrite() const override;
  LineSignals Signals() const override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override { inner_->SetRts(on); }
  void Close() override;
  bool Activate() override;
  int WindowColumns() const override { return inner_->WindowColumns(); }
  bool Learning() const override;
  // While it waits for time to pass (the answer's deadline, an unfinished
  // report) the line wants a service at every service point, not only when
  // its descriptor is ready.
  int PollFd() const override;
  short PollEvents() const override;
  void Service() override;
  void ServiceReady(short revents) override;
  void BeforeBlock() override;

  // A cursor report that comes after kAnswerMicros, but within this and
  // whole, still never reaches the door.
  static constexpr LocalMicros kLateAnswerMicros = 10000000;
  // How long an unfinished report may hold back the bytes it began with.
  static constexpr LocalMicros kReportGapMicros = 200000;
  // Caller bytes the line holds for the UART (decoding only shrinks).
  static constexpr std::size_t kInCapacity = 1024;

 private:
  bool Timed() const { return charset_ == Charset::kAuto || !report_.empty(); }
  void Settle();
  void Pull();
  void FromCaller(u8 b);
  void ReportByte(u8 b);
  void ReleaseReport();
  void Keep(u8 b);
  void Decode(u8 b);
  void ReleaseUtf8();
  void Decide();
  // To the inner line, in the caller's character set; answers whether it
  // takes more.
  bool Send(const u8* data, std::size_t n);
  std::size_t Held() const { return in_.Size() + early_.size(); }

  std::unique_ptr<HostLine> inner_;
  Charset charset_;
  LocalMicros started_;
  bool dtr_ = false;

  std::string held_out_;  // the door's output while the probe is out
  std::string utf8_out_;  // one write's bytes as UTF-8, kept for the next
  std::string early_;     // the caller's bytes before the decision
  PendingBytes in_;       // decoded, for the UART

  // Cursor position reports: ESC [ row ; column R.
  int reports_due_ = 0;
  int reports_ = 0;
  int row_[2] = {}, column_[2] = {};
  std::string report_;  // a report being read
  int report_row_ = 0, report_column_ = 0;
  LocalMicros report_since_ = 0;

  // A UTF-8 character being read, its bytes as they came.
  std::string utf8_;
  int utf8_len_ = 0;
  u32 code_point_ = 0;
};

// Puts `inner` behind a CharsetLine (every setting gets one: the window
// size is waited for the same way).
std::unique_ptr<HostLine> WrapCharset(std::unique_ptr<HostLine> inner, Charset charset);

}  // namespace pc
