// DOS on the virtual PC: an int 21h subset over the Linux file system, with
// handles, sharing modes that hold between processes, current drive and
// directory, find-first, date and time, and standard output. The C++ calls
// below are what int 21h itself runs; the kit may use either.
#pragma once
#include <string>
#include <string_view>

#include "types.h"

namespace pc::dos {

// DOS error codes.
enum : u16 {
  kOk = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidAccess = 12,
  kInvalidDrive = 15,
  kNoMoreFiles = 18,
  kSharingViolation = 32,
};

// Open modes: bits 0-2 access, bits 4-6 sharing.
enum : u8 {
  kAccessRead = 0x00,
  kAccessWrite = 0x01,
  kAccessReadWrite = 0x02,
  kShareCompat = 0x00,
  kDenyAll = 0x10,
  kDenyWrite = 0x20,
  kDenyRead = 0x30,
  kDenyNone = 0x40,
};

// File attributes.
enum : u8 {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

void Init();  // installs int 21h, maps drives from QUILLON_DRIVE_x, handles 0-4

// The host path a DOS name stands for (drive letter mapped, "\" and "/"
// both separators, each component matched without regard to case).
std::string HostPath(std::string_view dos_name);
// The same with the verdict: kOk when every directory on the way exists
// (the last component may be new, keeping the case given), kPathNotFound
// for a missing directory, an unmapped drive or a name with a NUL,
// kFileNotFound for an empty name.
u16 ResolveName(std::string_view dos_name, std::string& host_path);

u16 Create(std::string_view name, u16 attr, u16& handle);         // 3Ch
u16 Open(std::string_view name, u8 mode, u16& handle);            // 3Dh
u16 Close(u16 handle);                                            // 3Eh
u16 Read(u16 handle, void* buf, u16 count, u16& done);            // 3Fh
u16 Write(u16 handle, const void* buf, u16 count, u16& done);     // 40h
u16 Delete(std::string_view name);                                // 41h
u16 Seek(u16 handle, i32 offset, u8 whence, u32& new_pos);        // 42h
u16 GetAttributes(std::string_view name, u16& attr);              // 4300h
u16 CreateUnique(std::string_view dir, u16 attr, u16& handle, std::string& name);  // 5Ah

u8 CurrentDrive();                                                // 19h (0 = A:)
u16 GetCurrentDir(u8 drive, std::string& dir);                    // 47h (no leading "\")
u16 ChangeDir(std::string_view path);                             // 3Bh
// Makes `drive` (0 = A:) current when it is mapped; answers the number of
// drive letters (at least 5, as LASTDRIVE=E).
u8 SelectDrive(u8 drive);                                         // 0Eh

// The device information word of a handle (44h, AL=00h): bit 7 for a
// character device, else the drive number and bit 6 while unwritten.
u16 IoctlDeviceInfo(u16 handle, u16& info);

// The program segment prefix of the running program (51h, 62h). Fixed
// until the memory arena places it.
constexpr u16 kPspSegment = 0x0100;
u16 CurrentPsp();

// Find-first with the DTA (1Ah, 4Eh). The DTA layout is DOS's: attribute at
// 15h, time 16h, date 18h, size 1Ah, name 1Eh.
void SetDta(FarPtr dta);
FarPtr GetDta();
u16 FindFirst(std::string_view pattern, u16 attr);
u16 FindNext();

struct DateTime {
  int year, month, day, day_of_week;
  int hour, minute, second, hundredths;
};
DateTime GetDateTime();                                           // 2Ah, 2Ch
u16 Version();                                                    // 30h: AL major, AH minor

// The value of an environment variable ("" when unset).
std::string GetEnv(std::string_view name);

// Standard output (handle 1): the local screen through the BIOS teletype,
// and a copy to the host's stdout when that is neither the terminal view
// nor a caller's line.
void SetStdoutCopy(bool on);

}  // namespace pc::dos
