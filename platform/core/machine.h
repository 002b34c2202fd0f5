// The virtual PC as a whole: boot, the service points where devices run and
// hardware interrupts arrive, the idle wait, and the host's descriptors.
#pragma once
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "cpu.h"
#include "hangup.h"
#include "host_clock.h"
#include "host_wait.h"
#include "types.h"

struct pollfd;

namespace pc {

class HostTerminal;
class KeySource;

// Something on the host side that the machine polls: a terminal, a socket,
// a pty. Service() does non-blocking work only.
class HostPollable {
 public:
  virtual ~HostPollable() = default;
  // The descriptor to wait on and the poll() events wanted now, or -1.
  virtual int PollFd() const = 0;
  virtual short PollEvents() const = 0;
  virtual void Service() = 0;
  // After a poll() found the descriptor ready with `revents`: the work
  // that readiness calls for, no more (no second poll of its own).
  virtual void ServiceReady(short revents) {
    (void)revents;
    Service();
  }
  // Just before the machine blocks in the idle wait or stands still for a
  // child program: output held back for one bigger write goes out now.
  virtual void BeforeBlock();
};

// A device model that needs attention at service points (a UART moving
// bytes between its FIFOs and its host line, the keyboard, the screen view).
class Device {
 public:
  virtual ~Device() = default;
  virtual void Service() = 0;
  // Just before the machine blocks in the idle wait (the screen view
  // brings the terminal up to date here).
  virtual void BeforeBlock();
  // The local time at which the device has something to do by itself (a
  // FIFO time-out), so the idle wait ends then; 0 for nothing.
  virtual LocalMicros WakeAt() const;
  // The same on the host's monotonic clock (microseconds, as
  // HostMonotonicMicros counts them): a frame to draw, a key pause to end.
  virtual std::int64_t HostWakeAt() const;
  // Something the program could see is about to change without any host
  // input (a request not yet raised, a byte not yet signalled): the idle
  // wait must not sleep.
  virtual bool HoldsWork() const;
};

// A host descriptor a pollable waited on is about to be closed (a no-op
// before boot): the idle wait stops watching it, and the number a new
// file gets next is watched afresh.
void ForgetHostDescriptor(int fd);

struct BootOptions {
  // Virtual clock starting at this local time (tests), or the real clock.
  bool virtual_clock = true;
  LocalTime start{1995, 6, 15, 12, 0, 0, 0, 4};
  // Real clock from a setting (QUILLON_CLOCK); ignored with virtual_clock.
  bool clock_from_env = false;
  // Headless: the screen lives in memory only, keys come only from
  // InjectKeys. Otherwise the sysop's terminal (or the stdin byte stream).
  bool headless = true;
  // Text mode at boot (3 colour, 7 monochrome) and rows (25, 43, 50).
  int video_mode = 3;
  int rows = 25;
};

class Machine;
// The one machine of this process (tests boot a fresh one per test).
// Every device and service asks for it at every access, so the test is
// inline; the message and the abort are not.
extern Machine* g_pc;
[[noreturn]] void PcNotBooted();
inline Machine& Pc() {
  if (!g_pc) PcNotBooted();
  return *g_pc;
}
bool PcBooted();

// A fresh machine with its memory, vector table and I/O bus, replacing any
// earlier one, and nothing on it yet: Boot (platform/boot/boot.h) starts
// one and puts the firmware and devices on it.
void StartMachine(const BootOptions& opts);
// Ends the machine: restores the terminal, leaves the last frame standing.
void ShutdownMachine();

class Machine {
 public:
  explicit Machine(const BootOptions& opts);
  ~Machine();

  Clock& clock() { return *clock_; }
  // Only valid when booted with a virtual clock.
  VirtualClock& vclock();
  const BootOptions& options() const { return opts_; }

  // A service point: a pending IRQ delivered when the interrupt flag is
  // set. Devices are serviced (host I/O without blocking, the tick counter,
  // device models) only when something is due: news from a line, a
  // device's deadline, a device's request, or the end of a batch of
  // points. Reaching a point with nothing due costs a counter: a request
  // the flag lets through ends the batch at once (NoteInterruptRequest,
  // SetInterruptFlag), and a hang-up a signal asked for is taken where
  // the batch ends. Static: the fast path needs no look at the machine.
  [[gnu::always_inline]] static void ServicePoint() {
    if (--fast_points_ > 0) return;
    Pc().SlowPoint();
  }
  // The interrupt controller's output went up (a device's line, an
  // unmasked line, an end of interrupt that uncovers another): the next
  // point looks at it.
  void NoteInterruptRequest() { fast_points_ = 0; }
  // Sets or puts back the interrupt flag (STI, IRET, a BIOS wait with
  // interrupts on): a request that waited for it is taken at the next point.
  void SetInterruptFlag(bool on) {
    interrupts_enabled = on;
    if (on && pic_ && pic_->MayHaveRequest()) fast_points_ = 0;
  }
  // Something outside the program changed (a test's line, a device with
  // new work): the next point services everything.
  void MarkDue() {
    due_ = true;
    fast_points_ = 0;
  }
  // A device holds something back until the end of the current batch of
  // points (a transmitter's request): the batch services the devices.
  void RequestService() {
    service_requested_ = true;
    // On the virtual clock the held moment also ends when time moves on.
    if (virtual_clock_) {
      LocalMicros soon = clock_->Now() + 1;
      if (soon < machine_due_) machine_due_ = soon;
    }
  }
  // Blocks on the host descriptors until input arrives or the next tick is
  // due (or until `deadline`, whichever is first), then a service point.
  void Idle();
  void IdleUntil(LocalMicros deadline);
  // The program has nothing to look at before local time `t` unless the
  // host or a device brings something (a key wait that knows its next
  // time-out): the next Idle may sleep through the ticks until then (a
  // minute at most, whatever it was told) instead of waking at every tick
  // to find nothing. The tick counter and every device's deadline stay as
  // they are. The wait takes the word and forgets it.
  void NothingDueBefore(LocalMicros t) { quiet_until_ = t; }
  static constexpr LocalMicros kMaxQuietMicros = 60000000;
  // Before the machine stands still for a blocking host call (a child
  // program runs): devices and their interrupts run, with the flag set as
  // the child would have it, until nothing more moves or the host takes
  // no more without waiting.
  void Settle();
  // A driver is about to act on what its interrupts would have moved by
  // now (discard a ring, let a port go): requests the devices hold back
  // are raised and delivered as the flag allows.
  void CatchUp() {
    if (!in_service_) FullService(false);
  }
  // Called where a loop reads a value that only an outside event can change;
  // after enough such reads with nothing happening it idles until the next
  // event, so a spinning program costs no CPU.
  void NoteSpin() {
    if (++spin_count_ >= kSpinLimit) SpinIdle();
  }
  // Something happened (a byte moved, a register changed): resets the spin
  // detector.
  void NoteActivity() { spin_count_ = 0; }
  // A program that has just taken input or given output is busy with it,
  // not idle: its next `idles` time-slice releases return at once. Each sign
  // is worth as many releases as the key wait needs to act on it: a key
  // taken from the BIOS (two, one pass, so the next key is not typed ahead
  // into a buffer the program discards), a received byte taken from a UART
  // (the handler queues it; the wait finds it one pass later, four), a byte
  // written for sending (the program is printing: its next pass, two).
  void NoteBusy(int idles) {
    if (idles > busy_idles_) busy_idles_ = idles;
    ++activity_;
  }
  // A byte or key moved where the program can see it (into a FIFO, a
  // ring, the BIOS buffer) or an interrupt ran: the next idle wait looks
  // again before it sleeps.
  void NoteMoved() { ++activity_; }

  void AddDevice(Device* d);
  void RemoveDevice(Device* d);
  void AddPollable(HostPollable* p);
  void RemovePollable(HostPollable* p);
  void ForgetDescriptor(int fd) { host_wait_.Forget(fd); }

  void SetInterruptController(InterruptController* c) { pic_ = c; }
  InterruptController* interrupt_controller() { return pic_; }

  // Interrupt flag state (see cpu.h for the free functions). Read it
  // freely; set it with SetInterruptFlag.
  bool interrupts_enabled = true;

  // Runs at shutdown in reverse order of registration (terminal restore,
  // screen dump, closing host lines).
  void AtShutdown(std::function<void()> f) { shutdown_.push_back(std::move(f)); }
  void RunShutdown();

  // The tick counter as the clock says it is now (updates 40:6C).
  void UpdateTicks();

 private:
  // Points between two looks at the clock and the devices.
  static constexpr int kPointsPerBatch = 1024;
  // How many reads of an unchanged value make a busy wait.
  static constexpr int kSpinLimit = 64;
  void SpinIdle();

  // What a point off the fast path does: the hang-up a signal asked for,
  // then a pending interrupt when the flag allows it.
  [[gnu::always_inline]] void HooksAndInterrupts() {
    if (rt::g_hangup_requested) rt::PollSignals();
    if (interrupts_enabled && pic_ && pic_->MayHaveRequest()) DeliverInterrupts();
  }
  [[gnu::noinline]] void SlowPoint();
  // Points that may pass on the fast path: a batch, or none while
  // servicing, while something is due, and on the virtual clock (whose
  // time a test may move between any two points).
  void ArmPoints() { fast_points_ = (virtual_clock_ || due_ || in_service_) ? 0 : kPointsPerBatch; }
  void BatchPoint();
  void FullService(bool poll_host);
  void PollHost(bool idle_wait, std::int64_t wait_us);
  void ServiceReadyOnes();
  void PlanDeadlines(std::int64_t host_now);
  bool MaySleep() const;
  void DeliverInterrupts();

  BootOptions opts_;
  std::unique_ptr<Clock> clock_;
  std::vector<Device*> devices_;
  std::vector<HostPollable*> pollables_;
  std::vector<std::function<void()>> shutdown_;
  InterruptController* pic_ = nullptr;
  u32 last_ticks_ = 0;
  int spin_count_ = 0;
  int busy_idles_ = 0;
  bool in_service_ = false;
  bool virtual_clock_ = true;
  bool due_ = true;
  bool service_requested_ = false;
  int batch_points_ = 0;  // counted on the virtual clock only
  // Of the running machine (there is one at a time), where a point's fast
  // path reaches it in one instruction.
  static int fast_points_;
  // The earliest device deadline on the machine's clock and on the host's
  // monotonic clock (the next host poll included).
  LocalMicros machine_due_ = 0;
  std::int64_t host_due_ = 0;
  std::int64_t last_host_poll_ = 0;
  // Counts moves the program could see; the idle wait compares it with
  // the count at its previous call.
  std::uint64_t activity_ = 0;
  std::uint64_t activity_at_idle_ = 0;
  LocalMicros quiet_until_ = 0;  // NothingDueBefore's word, until a wait takes it
  std::vector<::pollfd> poll_fds_;
  std::vector<HostPollable*> poll_owners_;
  HostWaitSet host_wait_;
};

}  // namespace pc
