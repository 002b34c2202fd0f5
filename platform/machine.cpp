/*
 * Keeps the one virtual PC and its passage of time. Boot shuts down the previous machine, clears
 * memory and only then builds the new one. ServicePoint serves the host's descriptors, the tick
 * count and the devices and then delivers interrupts; Idle sleeps until the next tick or an
 * earlier device deadline and ends in a service point. Devices and pollables are borrowed
 * pointers, so their owners must remove them before they die.
 */
#include "machine.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bios_services.h"
#include "memory.h"

namespace pc {

extern u8* g_memory;
void ResetFarHandlers();
void ResetIoBus();
void ResetTickReadTracking();

namespace {

std::unique_ptr<Machine> g_machine;
std::unique_ptr<u8[]> g_memory_block;

// How many reads of an unchanged value make a busy wait.
constexpr int kSpinLimit = 64;
// Host descriptors are polled at most this often from service points; the
// idle wait polls them every time.
constexpr std::int64_t kHostPollIntervalUs = 200;

std::int64_t MonotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

std::int64_t g_last_host_poll = 0;

}  // namespace

Machine& Pc() {
  if (!g_machine) {
    std::fputs("quillon: the virtual PC was used before it was booted\n", stderr);
    std::abort();
  }
  return *g_machine;
}

bool PcBooted() { return g_machine != nullptr; }

void Boot(const BootOptions& opts) {
  ShutdownMachine();
  if (!g_memory_block) g_memory_block.reset(new u8[kMemorySize]);
  std::fill_n(g_memory_block.get(), kMemorySize, u8(0));
  g_memory = g_memory_block.get();
  ResetFarHandlers();
  ResetIoBus();
  ResetTickReadTracking();
  g_machine = std::make_unique<Machine>(opts);
  BootDevices(opts);
}

void ShutdownMachine() {
  if (!g_machine) return;
  // The callbacks run while g_machine is still set, since they may call Pc() to unhook what they
  // own.
  g_machine->RunShutdown();
  g_machine.reset();
}

Machine::Machine(const BootOptions& opts) : opts_(opts) {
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
  // A count that drops, say from 1573000 to 12, means midnight has passed; the flag is only set
  // here, not cleared.
  if (ticks < last_ticks_) Poke8(kBdaMidnight, 1);
  last_ticks_ = ticks;
  Poke32(kBdaTicks, ticks);
}

void Machine::ServicePoint() {
  // A service point reached from within a Service call returns at once, so the loops below do not
  // nest.
  if (in_service_) return;
  in_service_ = true;
  std::int64_t now = MonotonicMicros();
  bool poll_host = now - g_last_host_poll >= kHostPollIntervalUs;
  if (poll_host) g_last_host_poll = now;
  for (std::size_t i = 0; i < pollables_.size(); ++i) {
    HostPollable* p = pollables_[i];
    // Pollables without a descriptor are served each time, the others at most every 200
    // microseconds: last polled at 1000, they wait at 1150 and are served at 1200.
    if (p->PollFd() < 0 || poll_host) p->Service();
  }
  UpdateTicks();
  for (std::size_t i = 0; i < devices_.size(); ++i) devices_[i]->Service();
  in_service_ = false;
  // After the flag: a pending hang-up halts from here, and the exit chain
  // it runs needs working service points.
  ServiceHooks();
  DeliverInterrupts();
}

void Machine::DeliverInterrupts() {
  if (!pic_) return;
  // A handler that reaches a service point finds the flag cleared, so a further interrupt waits
  // for this loop unless the handler sets the flag itself.
  while (interrupts_enabled) {
    int vector = pic_->Acknowledge();
    if (vector < 0) break;
    Registers r;
    // The handler runs with the flag cleared; IRET restores it.
    interrupts_enabled = false;
    CallFar(GetIntVec(u8(vector)), r);
    interrupts_enabled = true;
  }
}

void Machine::Idle() {
  if (busy_idles_ > 0) {
    --busy_idles_;
    ServicePoint();
    return;
  }
  LocalMicros now = clock_->Now();
  u32 tick = TicksAt(now);
  // After the day's last count comes 0 at midnight.
  LocalMicros next = tick + 1 < kTicksPerDay ? TickStart(now, tick + 1) : TickStart(now, 0) + 86400000000LL;
  for (Device* d : devices_) {
    LocalMicros t = d->WakeAt();
    if (t > 0 && t < next) next = t;
  }
  IdleUntil(next);
}

void Machine::IdleUntil(LocalMicros deadline) {
  // This must precede the poll list, as a device may change here which descriptors or events its
  // pollable wants.
  for (std::size_t i = 0; i < devices_.size(); ++i) devices_[i]->BeforeBlock();
  std::vector<pollfd> fds;
  fds.reserve(pollables_.size());
  for (HostPollable* p : pollables_) {
    int fd = p->PollFd();
    short ev = p->PollEvents();
    if (fd >= 0 && ev) fds.push_back(pollfd{fd, ev, 0});
  }
  std::int64_t wait_us = clock_->HostMicrosUntil(deadline);
  int ready = 0;
  if (wait_us > 0 || !fds.empty()) {
    timespec ts{time_t(wait_us / 1000000), long(wait_us % 1000000) * 1000};
    ready = ppoll(fds.empty() ? nullptr : fds.data(), fds.size(), &ts, nullptr);
  }
  // A ready descriptor cuts the wait short, so the clock is told of the deadline only when none
  // was.
  if (ready <= 0) clock_->Reached(deadline);
  g_last_host_poll = 0;  // let the service point look at the host now
  spin_count_ = 0;
  ServicePoint();
}

void Machine::NoteSpin() {
  if (++spin_count_ < kSpinLimit) return;
  // The 64th call idles. The count is reset here too, because a busy idle returns without passing
  // through IdleUntil.
  spin_count_ = 0;
  Idle();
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
    // Last registered runs first. Each callback is taken off the list before it is called, so one
    // that registers another is still followed by it and none runs twice.
    shutdown_.pop_back();
    f();
  }
}

}  // namespace pc
