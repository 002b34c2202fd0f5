// libFuzzer target: whatever a modem (or line noise) puts in the receive
// ring, read answer by answer as the door reads its modem, with the line
// delimiters, command prefix and reliable tag the front bytes choose. Each
// read ends (a timeout on the virtual clock at worst), takes no byte that
// was not there and either leaves the ring as it was with an error, or
// reads one answer: a text line, trimmed and no longer than 30 characters,
// or a numeric code; a connect speed is never negative and a reliable
// link is only ever a CONNECT's.
#include <vector>

#include "comm/comm.h"
#include "comm/hayes.h"
#include "fuzz_support.h"

namespace {

// A receive ring with no chip behind it, as the interrupt handler fills it.
struct Ring {
  static constexpr pc::u16 kSize = 512;
  std::vector<pc::u8> in = std::vector<pc::u8>(kSize), out = std::vector<pc::u8>(64);
  PortRecord rec;
  void Reset() {
    rec = PortRecord{};
    rec.Base = 0x0100;
    rec.Options = UartDefaultOptions;
    rec.InSize = kSize;
    rec.OutSize = pc::u16(out.size());
    rec.InStart = rec.InHead = rec.InTail = in.data();
    rec.InEnd = in.data() + kSize;
    rec.OutStart = rec.OutHead = rec.OutTail = out.data();
    rec.OutEnd = out.data() + out.size();
    rec.Buffered = true;
    rec.Peekable = true;
    rec.TxIdle = true;
  }
  void Feed(std::string_view bytes) {
    for (char c : bytes) {
      *rec.InHead = pc::u8(c);
      if (++rec.InHead == rec.InEnd) rec.InHead = rec.InStart;
      ++rec.InCount;
    }
  }
};

Ring ring;

// The results of an answer, as set or (the failures) as reported.
pc::u16 Unreported(pc::u16 e) { return e >= PeReported ? pc::u16(e - PeReported) : e; }
bool IsAnswer(pc::u16 e) {
  switch (Unreported(e)) {
    case 0: case PeModemUnknown: case PeModemConnect: case PeModemRing: case PeModemNoCarrier:
    case PeModemNoDialTone: case PeModemBusy: case PeModemNoAnswer: case PeModemError:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::BootFresh();
  UtilsStartup();
  PortStartup();
  PortApiStartup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const pc::u8 opts = in.Byte();
  ring.Reset();
  ModemRecord* m = nullptr;
  ModemInit(m, &ring.rec);
  FUZZ_CHECK(m != nullptr);
  // Most boards keep the usual delimiters; any byte may stand for them.
  if (opts & 1) m->LineEnd = in.Byte();
  if (opts & 2) m->LineFeed = in.Byte();
  if (opts & 4) m->SpeedEnd = in.Byte();
  if (opts & 8) m->Prefix = pc::PStr<10>(in.Take(std::size_t(in.Range(0, 10))));
  m->ReliableTag = pc::PStr<10>((opts & 16) ? in.Take(std::size_t(in.Range(0, 10))) : std::string_view("ARQ"));
  ring.Feed(in.Take(Ring::kSize - 1));

  for (int reads = 0; reads < 64 && ring.rec.InCount > 0; ++reads) {
    const pc::u16 before = ring.rec.InCount;
    m->ConnectSpeed = 1;
    m->Reliable = false;
    PortError = 0;
    ModemReadResponse(m, 2);
    const pc::u16 error = PortError;
    FUZZ_CHECK(ring.rec.InCount <= before);
    if (!IsAnswer(error) || (Unreported(error) == PeModemUnknown && m->LastResponse.empty() && m->LastNumeric < 0)) {
      // Nothing read as an answer.
      FUZZ_CHECK(m->LastResponse.empty() && m->LastNumeric == -1);
      FUZZ_CHECK(!m->Reliable && m->ConnectSpeed == 1);
      if (error == 0) FUZZ_CHECK(ring.rec.InCount < before);
      continue;
    }
    FUZZ_CHECK(ring.rec.InCount < before);
    if (m->Verbal) {
      const std::string_view l = m->LastResponse.view();
      FUZZ_CHECK(l.size() <= 30 && m->LastNumeric == -1);
      FUZZ_CHECK(l.empty() || (pc::u8(l.front()) > 32 && (pc::u8(l.back()) > 32 || l.size() == 30)));
    } else {
      FUZZ_CHECK(m->LastResponse.empty() && m->LastNumeric >= 0);
    }
    FUZZ_CHECK(m->ConnectSpeed >= 0);
    if (error != PeModemConnect) FUZZ_CHECK(!m->Reliable && m->ConnectSpeed == 1);
  }
  ModemDone(m);
  return 0;
}
