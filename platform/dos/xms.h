// Extended memory: an XMS 3.0 driver with QUILLON_XMS_KB kilobytes, found
// through int 2Fh (4300h: installed, 4310h: the driver's entry) and called
// at that far address. Without the setting there is no driver.
#pragma once

namespace pc {

void XmsInit();

}  // namespace pc
