// Telling UART types apart, switching the 16550A FIFO, recognising PS/2
// machines and choosing the COM3/COM4 addresses.
#include "comm/uart.h"
#include "platform/core/core.h"

using pc::u16;
using pc::u8;

bool UartPresent(u16 base) {
  // Bits that read 0 on every UART of the family.
  if ((pc::PortIn8(u16(base + UartIer)) & 240) != 0) return false;
  if ((pc::PortIn8(u16(base + UartIir)) & 48) != 0) return false;
  if ((pc::PortIn8(u16(base + UartMcr)) & 224) != 0) return false;
  // The interrupt enable register must hold a 0 written to it.
  u8 ier = pc::PortIn8(u16(base + UartIer));
  pc::PortOut8(u16(base + UartIer), 0);
  u8 back = pc::PortIn8(u16(base + UartIer));
  pc::PortOut8(u16(base + UartIer), ier);
  return back == 0;
}

u8 UartType(u16 base, bool check_presence) {
  if (check_presence && !UartPresent(base)) return UartNone;
  // The 8250B has no scratch register.
  u8 scratch = pc::PortIn8(u16(base + UartScratch));
  pc::PortOut8(u16(base + UartScratch), 240);
  if (pc::PortIn8(u16(base + UartScratch)) != 240) return Uart8250B;
  pc::PortOut8(u16(base + UartScratch), scratch);
  // Only the FIFO parts answer a FIFO enable in the top bits of the IIR;
  // a FIFO that was off is switched off again.
  u8 old_iir = pc::PortIn8(u16(base + UartIir));
  pc::PortOut8(u16(base + UartFcr), 193);
  u8 new_iir = pc::PortIn8(u16(base + UartIir));
  if ((old_iir & IirFifoBits) != IirFifoBits) {
    pc::PortOut8(u16(base + UartFcr), 1);
    pc::PortOut8(u16(base + UartFcr), 0);
  }
  switch (new_iir >> 6) {
    case 2: return Uart16550;
    case 3: return Uart16550A;
    default: return Uart16450;  // 0; and 1, which no listed part gives
  }
}

bool UartFifoOn(u16 base) { return (pc::PortIn8(u16(base + UartIir)) & IirFifoBits) == IirFifoBits; }

void UartSetFifo(u16 base, bool enable, u8 level) {
  pc::PortOut8(u16(base + UartFcr), 1);
  if (!enable) {
    pc::PortOut8(u16(base + UartFcr), 0);
    return;
  }
  u8 v = level < 4 ? 1 : level < 8 ? 65 : level < 14 ? 129 : 193;
  pc::PortOut8(u16(base + UartFcr), v);
}

bool IsPs2Machine() {
  if (pc::Peek8(pc::kBiosModelByte) > 0xFC) return false;
  pc::Registers r;
  r.ax = 0xC000;
  pc::Intr(0x15, r);
  pc::FarPtr table{r.es, r.bx};
  if (r.carry() || table.IsNil()) return false;
  u8 model = pc::Peek8(table.Plus(2));
  u8 submodel = pc::Peek8(table.Plus(3));
  if (submodel & 128) return false;
  return model < 0xFC || (model == 0xFC && submodel > 3);
}

void UartApplyCom34(u8 com) {
  if (com != 2 && com != 3) return;
  bool ps2;
  switch (Com34AddressMode) {
    case 0: ps2 = true; break;
    case 1: ps2 = false; break;
    case 2: ps2 = IsPs2Machine(); break;
    default: return;  // 3: the tables as PortSetUart left them
  }
  if (com == 2) {
    ComBase[2] = ps2 ? 0x3220 : 0x03E8;
    ComIrq[2] = ps2 ? 3 : 4;
    ComVector[2] = ps2 ? 0x0B : 0x0C;
  } else {
    ComBase[3] = ps2 ? 0x3228 : 0x02E8;
    ComIrq[3] = 3;
    ComVector[3] = 0x0B;
  }
}
