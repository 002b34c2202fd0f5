// Expanded memory: a LIM EMS 4.0 manager on int 67h with QUILLON_EMS_KB
// kilobytes in 16 KiB logical pages, seen through a page frame of four
// physical pages at D000h. Without the setting there is no manager.
#pragma once
#include "platform/core/types.h"

namespace pc {

constexpr u16 kEmsPageFrame = 0xD000;
constexpr u16 kEmsPageBytes = 0x4000;
// The manager's device header; its name "EMMXXXX0" at offset 0Ah is how a
// program tells a manager is there (int 67h's vector points into this
// segment).
constexpr u16 kEmsDriverSeg = 0xF100;

void EmsInit();

}  // namespace pc
