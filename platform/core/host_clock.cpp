#include "host_clock.h"

#include <elf.h>
#include <link.h>
#include <sys/auxv.h>

#include <cstring>

namespace pc {

namespace {

using ClockFn = int (*)(clockid_t, timespec*);

// The vDSO's own name for clock_gettime on this architecture.
#if defined(__x86_64__)
constexpr const char* kVdsoClock = "__vdso_clock_gettime";
#elif defined(__aarch64__)
constexpr const char* kVdsoClock = "__kernel_clock_gettime";
#else
constexpr const char* kVdsoClock = nullptr;
#endif

// The vDSO is a small ELF image the kernel maps into every process: its
// dynamic table leads to the symbols, their count is the hash table's
// chain count.
ClockFn FindVdsoClock() {
  if (!kVdsoClock) return nullptr;
  const auto base = getauxval(AT_SYSINFO_EHDR);
  if (base == 0) return nullptr;
  const auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(base);
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0) return nullptr;
  const auto* ph = reinterpret_cast<const ElfW(Phdr)*>(base + eh->e_phoff);
  ElfW(Addr) bias = 0;
  const ElfW(Dyn)* dyn = nullptr;
  bool loaded = false;
  for (int i = 0; i < eh->e_phnum; ++i) {
    if (ph[i].p_type == PT_LOAD && !loaded) {
      bias = base + ph[i].p_offset - ph[i].p_vaddr;
      loaded = true;
    } else if (ph[i].p_type == PT_DYNAMIC) {
      dyn = reinterpret_cast<const ElfW(Dyn)*>(base + ph[i].p_offset);
    }
  }
  if (!loaded || !dyn) return nullptr;
  const ElfW(Sym)* syms = nullptr;
  const char* names = nullptr;
  const ElfW(Word)* hash = nullptr;
  for (; dyn->d_tag != DT_NULL; ++dyn) {
    if (dyn->d_tag == DT_SYMTAB) syms = reinterpret_cast<const ElfW(Sym)*>(dyn->d_un.d_ptr + bias);
    if (dyn->d_tag == DT_STRTAB) names = reinterpret_cast<const char*>(dyn->d_un.d_ptr + bias);
    if (dyn->d_tag == DT_HASH) hash = reinterpret_cast<const ElfW(Word)*>(dyn->d_un.d_ptr + bias);
  }
  if (!syms || !names || !hash) return nullptr;
  for (ElfW(Word) i = 0; i < hash[1]; ++i) {
    const ElfW(Sym)& s = syms[i];
    if ((s.st_info & 0xF) != STT_FUNC || s.st_shndx == SHN_UNDEF) continue;
    if (std::strcmp(names + s.st_name, kVdsoClock) == 0) return reinterpret_cast<ClockFn>(s.st_value + bias);
  }
  return nullptr;
}

ClockFn ChooseClock() {
  ClockFn fn = FindVdsoClock();
  return fn ? fn : &::clock_gettime;
}

// Chosen before main; the vDSO stays where it is for the process's life.
ClockFn g_clock = ChooseClock();

}  // namespace

int HostClockGet(clockid_t clock, timespec* ts) {
  // A static initialiser elsewhere may ask before ours has run.
  return (g_clock ? g_clock : ChooseClock())(clock, ts);
}

std::int64_t HostMonotonicMicros() {
  timespec ts;
  HostClockGet(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

}  // namespace pc
