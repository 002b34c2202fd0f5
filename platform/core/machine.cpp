// The virtual PC as a whole: boot, service points, interrupts, idle wait.
#include "machine.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "memory.h"


namespace pc {

int Machine::fast_points_ = 0;

extern u8* g_memory;
void ResetFarHandlers();
void ResetIoBus();
void ResetTickReadTracking();

namespace {

std::unique_ptr<Machine> g_machine;
std::unique_ptr<u8[]> g_memory_block;

// Host descriptors are polled at most this often from service points; the
// idle wait polls them every time.
constexpr std::int64_t kHostPollIntervalUs = 200;
constexpr std::int64_t kNever = INT64_MAX;
// An idle wait longer than this (more than a couple of ticks: the program
// said nothing is due) holds the hang-up signals until it blocks.
constexpr std::int64_t kHoldHangupsAfterUs = 120000;

}  // namespace

Machine* g_pc = nullptr;

// What a device or pollable does not override.
void HostPollable::BeforeBlock() {}
void Device::BeforeBlock() {}
LocalMicros Device::WakeAt() const { return 0; }
std::int64_t Device::HostWakeAt() const { return 0; }
bool Device::HoldsWork() const { return false; }

void PcNotBooted() {
  std::fputs("quillon: the virtual PC was used before it was booted\n", stderr);
  std::abort();
}

bool PcBooted() { return g_machine != nullptr; }

void StartMachine(const BootOptions& opts) {
  ShutdownMachine();
  if (!g_memory_block) g_memory_block.reset(new u8[kMemorySize]);
  std::fill_n(g_memory_block.get(), kMemorySize, u8(0));
  g_memory = g_memory_block.get();
  ResetFarHandlers();
  ResetIoBus();
  ResetTickReadTracking();
  g_machine = std::make_unique<Machine>(opts);
  g_pc = g_machine.get();
}

void ShutdownMachine() {
  if (!g_machine) return;
  g_machine->RunShutdown();
  g_machine.reset();
  g_pc = nullptr;
}

Machine::Machine(const BootOptions& opts) : opts_(opts) {
  // The first point of a new machine looks at everything.
  fast_points_ = 0;
  if (opts.virtual_clock) {
    clock_ = std::make_unique<VirtualClock>(FromLocalTime(opts.start));
  } else {
    LocalMicros start = 0;
    double rate = 1.0;
    const char* env = opts.clock_from_env ? std::getenv("QUILLON_CLOCK") : nullptr;
    if (env && *env && ParseClockSetting(env, start, rate)) {
      clock_ = MakeRealClock(start, rate);
    } else {
      if (env && *env) std::fprintf(stderr, "quillon: QUILLON_CLOCK=%s is not YYYY-MM-DDTHH:MM:SS[@RATE]; using the real clock\n", env);
      clock_ = MakeRealClock();
    }
  }
  last_ticks_ = TicksAt(clock_->Now());
  virtual_clock_ = clock_->IsVirtual();
}

Machine::~Machine() = default;

VirtualClock& Machine::vclock() {
  if (!clock_->IsVirtual()) {
    std::fputs("quillon: vclock() on a machine with the real clock\n", stderr);
    std::abort();
  }
  return static_cast<VirtualClock&>(*clock_);
}

void Machine::UpdateTicks() {
  u32 ticks = TicksAt(clock_->Now());
  if (ticks < last_ticks_) Poke8(kBdaMidnight, 1);
  last_ticks_ = ticks;
  Poke32(kBdaTicks, ticks);
}

// A point off the fast path. On the real clock the fast points were the
// batch, so the batch is over; on the virtual clock every point comes
// here and counts, and looks at the clock.
void Machine::SlowPoint() {
  fast_points_ = 0;
  if (in_service_) return;
  bool batch_over = !virtual_clock_ || ++batch_points_ >= kPointsPerBatch;
  if (due_ || batch_over || (virtual_clock_ && clock_->Now() >= machine_due_)) {
    BatchPoint();
    return;
  }
  HooksAndInterrupts();
}

// The end of a batch, or something due: look at the clocks and service
// what needs it.
void Machine::BatchPoint() {
  batch_points_ = 0;
  ArmPoints();
  std::int64_t host_now = 0;
  bool run = due_ || (virtual_clock_ && clock_->Now() >= machine_due_);
  if (!run) {
    host_now = HostMonotonicMicros();
    run = host_now >= host_due_;
  }
  if (run) {
    FullService(host_now != 0 && host_now - last_host_poll_ >= kHostPollIntervalUs);
  } else if (service_requested_) {
    // Devices that asked for a look at the end of the batch (a request
    // they hold back) are serviced without host I/O.
    FullService(false);
  } else {
    HooksAndInterrupts();
  }
}

void Machine::FullService(bool poll_host) {
  in_service_ = true;
  fast_points_ = 0;
  due_ = false;
  service_requested_ = false;
  batch_points_ = 0;
  if (poll_host) PollHost(false, 0);
  for (std::size_t i = 0; i < pollables_.size(); ++i) {
    if (pollables_[i]->PollFd() < 0) pollables_[i]->Service();
  }
  UpdateTicks();
  for (std::size_t i = 0; i < devices_.size(); ++i) devices_[i]->Service();
  PlanDeadlines(HostMonotonicMicros());
  in_service_ = false;
  ArmPoints();
  // After the flag: a pending hang-up halts from here, and the exit chain
  // it runs needs working service points.
  rt::PollSignals();
  DeliverInterrupts();
}

// One poll() over every host descriptor that wants something; only the
// ready ones are serviced. In the idle wait it blocks up to wait_us.
void Machine::PollHost(bool idle_wait, std::int64_t wait_us) {
  last_host_poll_ = HostMonotonicMicros();
  poll_fds_.clear();
  poll_owners_.clear();
  for (HostPollable* p : pollables_) {
    int fd = p->PollFd();
    short ev = p->PollEvents();
    if (fd >= 0 && ev) {
      poll_fds_.push_back(pollfd{fd, ev, 0});
      poll_owners_.push_back(p);
    }
  }
  if (poll_fds_.empty() && (!idle_wait || wait_us <= 0)) return;
  // The idle wait keeps its descriptors registered; a look in passing asks
  // about each one once.
  int ready = idle_wait ? host_wait_.Wait(poll_fds_, wait_us, wait_us > kHoldHangupsAfterUs)
                        : poll(poll_fds_.data(), poll_fds_.size(), 0);
  if (ready > 0) ServiceReadyOnes();
}

void Machine::ServiceReadyOnes() {
  // A pollable serviced here may remove others: look each one up again.
  std::vector<std::pair<HostPollable*, short>> hits;
  for (std::size_t i = 0; i < poll_fds_.size(); ++i) {
    if (poll_fds_[i].revents) hits.emplace_back(poll_owners_[i], poll_fds_[i].revents);
  }
  for (auto& [p, revents] : hits) {
    if (std::find(pollables_.begin(), pollables_.end(), p) != pollables_.end()) p->ServiceReady(revents);
  }
  ++activity_;
}

void Machine::PlanDeadlines(std::int64_t host_now) {
  machine_due_ = kNever;
  host_due_ = kNever;
  for (HostPollable* p : pollables_) {
    if (p->PollFd() >= 0 && p->PollEvents()) {
      host_due_ = last_host_poll_ + kHostPollIntervalUs;
      break;
    }
  }
  for (Device* d : devices_) {
    LocalMicros t = d->WakeAt();
    if (t > 0 && t < machine_due_) machine_due_ = t;
    std::int64_t h = d->HostWakeAt();
    if (h > 0 && h < host_due_) host_due_ = h;
  }
  // On the real clock the machine's deadline is watched on the host's.
  if (!virtual_clock_ && machine_due_ != kNever) {
    std::int64_t h = host_now + clock_->HostMicrosUntil(machine_due_);
    if (h < host_due_) host_due_ = h;
  }
}

void Machine::DeliverInterrupts() {
  if (!pic_) return;
  while (interrupts_enabled && pic_->MayHaveRequest()) {
    int vector = pic_->Acknowledge();
    if (vector < 0) break;
    ++activity_;
    Registers r;
    // The handler runs with the flag cleared; IRET restores it.
    interrupts_enabled = false;
    CallFar(GetIntVec(u8(vector)), r);
    interrupts_enabled = true;
  }
}

// Whether the idle wait may block: nothing moved since the last wait, no
// request waits for the flag, no device holds work back.
bool Machine::MaySleep() const {
  if (activity_ != activity_at_idle_) return false;
  if (pic_ && pic_->MayHaveRequest() && interrupts_enabled) return false;
  for (const Device* d : devices_) {
    if (d->HoldsWork()) return false;
  }
  return true;
}

void Machine::Idle() {
  const LocalMicros quiet = quiet_until_;
  quiet_until_ = 0;
  if (busy_idles_ > 0) {
    --busy_idles_;
    activity_at_idle_ = activity_;
    FullService(HostMonotonicMicros() - last_host_poll_ >= kHostPollIntervalUs);
    return;
  }
  LocalMicros now = clock_->Now();
  u32 tick = TicksAt(now);
  // After the day's last count comes 0 at midnight.
  LocalMicros next = tick + 1 < kTicksPerDay ? TickStart(now, tick + 1) : TickStart(now, 0) + 86400000000LL;
  if (quiet > next) next = std::min(quiet, now + kMaxQuietMicros);
  for (Device* d : devices_) {
    LocalMicros t = d->WakeAt();
    if (t > 0 && t < next) next = t;
  }
  IdleUntil(next);
}

void Machine::IdleUntil(LocalMicros deadline) {
  spin_count_ = 0;
  if (!MaySleep()) {
    // Something moved since the last wait: the program looks at it first
    // (the host, as from any service point, at most every interval).
    activity_at_idle_ = activity_;
    FullService(HostMonotonicMicros() - last_host_poll_ >= kHostPollIntervalUs);
    return;
  }
  for (std::size_t i = 0; i < devices_.size(); ++i) devices_[i]->BeforeBlock();
  for (std::size_t i = 0; i < pollables_.size(); ++i) pollables_[i]->BeforeBlock();
  std::int64_t wait_us = clock_->HostMicrosUntil(deadline);
  std::int64_t host_now = HostMonotonicMicros();
  for (Device* d : devices_) {
    std::int64_t h = d->HostWakeAt();
    if (h > 0 && h - host_now < wait_us) wait_us = h > host_now ? h - host_now : 0;
  }
  std::uint64_t before = activity_;
  in_service_ = true;
  fast_points_ = 0;
  PollHost(true, wait_us > 0 ? wait_us : 0);
  in_service_ = false;
  // Only a virtual clock needs telling that the time waited for has come.
  if (virtual_clock_ && activity_ == before && clock_->Now() < deadline) clock_->Reached(deadline);
  activity_at_idle_ = activity_;
  FullService(false);
}

void Machine::Settle() {
  bool was = interrupts_enabled;
  SetInterruptFlag(true);
  for (int i = 0; i < 10000; ++i) {
    std::uint64_t before = activity_;
    for (std::size_t k = 0; k < pollables_.size(); ++k) pollables_[k]->BeforeBlock();
    FullService(true);
    if (activity_ == before) break;
  }
  SetInterruptFlag(was);
}

void Machine::SpinIdle() {
  spin_count_ = 0;
  Idle();
}

void ForgetHostDescriptor(int fd) {
  if (g_pc) g_pc->ForgetDescriptor(fd);
}

void Machine::AddDevice(Device* d) { devices_.push_back(d); }
void Machine::RemoveDevice(Device* d) { devices_.erase(std::remove(devices_.begin(), devices_.end(), d), devices_.end()); }
void Machine::AddPollable(HostPollable* p) { pollables_.push_back(p); }
void Machine::RemovePollable(HostPollable* p) {
  pollables_.erase(std::remove(pollables_.begin(), pollables_.end(), p), pollables_.end());
}

void Machine::RunShutdown() {
  while (!shutdown_.empty()) {
    auto f = std::move(shutdown_.back());
    shutdown_.pop_back();
    f();
  }
}

}  // namespace pc
