// DOS on the virtual PC: an int 21h subset over the Linux file system, with
// handles, sharing modes that hold between processes, current drive and
// directory, find-first, date and time, and standard output. The C++ calls
// below are what int 21h itself runs; the kit may use either.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/types.h"
#include "platform/dos/psp_fields.h"
#include "platform/dos/service_numbers.h"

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

// 6Ch, extended open/create: `mode` as for Open; `action` low nibble for an
// existing file (0 fail, 1 open, 2 open and cut to nothing), high nibble for
// a missing one (0 fail, 1 create). `taken` answers 1 opened, 2 created,
// 3 cut. A file is never cut before the sharing test let the open through.
u16 ExtendedOpen(std::string_view name, u8 mode, u8 action, u16 attr, u16& handle, u16& taken);

// A file replaced whole, never seen in part (no DOS function: what the
// door needs of the host so that a reader, or a door killed half-way,
// finds the old file or the new one): CreateReplacement opens a new, empty
// file beside the one `name` leads to (a symbolic link followed as the
// owner-only rule below allows), read/write and exclusive, with that
// file's permissions (owner-only when there is none). CommitReplacement
// closes it and puts it in `name`'s place in one step; Close instead
// removes it and leaves the old file. kAccessDenied when the directory
// takes no new file.
u16 CreateReplacement(std::string_view name, u16& handle);
u16 CommitReplacement(u16 handle);

// While on, Create, Open and ExtendedOpen keep the files they reach private
// to the door's user: a new file gets owner-only permissions (an existing
// one keeps what the sysop gave it), and a symbolic link at the name is
// followed only when that user owns it. Off at boot.
void SetOwnerOnlyFiles(bool on);

u8 CurrentDrive();                                                // 19h (0 = A:)
u16 GetCurrentDir(u8 drive, std::string& dir);                    // 47h (no leading "\")
u16 ChangeDir(std::string_view path);                             // 3Bh
// Makes `drive` (0 = A:) current when it is mapped; answers the number of
// drive letters (at least 5, as LASTDRIVE=E).
u8 SelectDrive(u8 drive);                                         // 0Eh

// The device information word of a handle (44h, AL=00h): bit 7 for a
// character device (a host FIFO, socket or device opened by name counts as
// one), else the drive number and bit 6 while unwritten.
u16 IoctlDeviceInfo(u16 handle, u16& info);

// The program segment prefix of the running program (51h, 62h): the
// door's own, where the memory arena places it, except while a child runs.
constexpr u16 kPspSegment = 0x0900;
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

// ---- memory arena (dos_memory.cpp) -----------------------------------------
//
// Boot lays out the chain below 640 KiB: DOS's own block, the door's
// environment, a free gap, the door's program block (its PSP at
// kPspSegment, kProgramParagraphs long) and the free rest up to A000h.
enum : u16 {
  kArenaDamaged = 7,
  kNotEnoughMemory = 8,
  kBadBlock = 9,
  kBadEnvironment = 10,
  kBadFormat = 11,
};
constexpr u16 kFirstMcb = 0x00C0;
constexpr u16 kEnvironmentMcb = 0x0100;
constexpr u16 kProgramParagraphs = 0x5000;  // 320 KiB, PSP included
constexpr u16 kMemoryTop = 0xA000;
// 52h: the list of lists; the word before it names the first MCB.
constexpr FarPtr kListOfLists{0x0070, 0x0026};

// A memory control block: the paragraph before the block it describes.
struct Mcb {
  u8 signature = 'Z';  // 'M' another follows, 'Z' the last
  u16 owner = 0;       // PSP of the owner, 0 free, 8 DOS
  u16 size = 0;        // paragraphs, the header not counted
};
Mcb ReadMcb(u16 mcb);
void WriteMcb(u16 mcb, const Mcb& m);

// Lays out the chain, the PSP and the environment block, and adds 48h-4Ah,
// 50h and 52h to int 21h.
void ArenaInit();
u16 Allocate(u16 paragraphs, u16& segment, u16& largest);      // 48h (first fit)
u16 FreeBlock(u16 segment);                                    // 49h
u16 ResizeBlock(u16 segment, u16 paragraphs, u16& largest);    // 4Ah
void SetCurrentPsp(u16 psp);                                   // 50h

// ---- program execution (dos_exec.cpp) ----------------------------------------
//
// EXEC runs a host program as the child: the DOS name resolved to a host
// file, the command tail split into its arguments, the environment block's
// strings as its environment, the DOS handles 0-2 of the child's handle
// table as its standard descriptors, the current directory as its own.
// COMMAND.COM in the boot drive's root is DOS's command processor: the
// host's shell (QUILLON_COMSPEC, else a COMSPEC that names a host program,
// else /bin/sh), which takes /C as -c and shows PROMPT as its prompt.

// Adds 29h, 4400h/440Ah's remote test, 45h, 46h, 4Bh and 4Dh to int 21h.
void ExecInit();
// 4B00h: `params` is the parameter block (environment segment, command
// tail, FCB 1, FCB 2).
u16 Exec(std::string_view program, FarPtr params);
// 4Dh: how the last child ended (high byte) and its exit code (low); read
// once, then 0.
u16 ChildReturnCode();
// 29h with the flags of AL: parses a file name at `text` into the FCB,
// moves `text` past it; AL's answer (0, 1 wildcards, FFh bad drive).
u8 ParseFcbName(FarPtr& text, FarPtr fcb, u8 flags);
// 440Ah: bit 15 of the answer for a handle on a network drive (a host
// network file system, or a drive named in QUILLON_REMOTE_DRIVES).
u16 IoctlHandleRemote(u16 handle, u16& info);
// 45h and 46h (dos.cpp): a second handle for an open file; `target` made
// to refer to the same file as `handle` (closed first when open).
u16 DuplicateHandle(u16 handle, u16& copy);
u16 ForceDuplicate(u16 handle, u16 target);
// 4Ch for a program whose code is no longer in memory: the process ends at
// once with the level; no exit procedure runs.
[[noreturn]] void EndProgram(u8 level);

// How a program's end ends the door, installed by the program's runtime:
// `with_chain` for int 21h AH=4Ch (the exit procedures run), `at_once` for
// EndProgram. Neither returns.
struct ProgramEnd {
  void (*with_chain)(u8 level) = nullptr;
  void (*at_once)(u8 level) = nullptr;
};
void SetProgramEnd(const ProgramEnd& end);

// A program of the virtual PC itself standing in for a host file, run by
// EXEC with its PSP current (tests: a child that stays resident).
struct ChildEnd {
  u8 how = 0;        // 0 normal, 1 Ctrl-C, 2 critical error, 3 stays resident
  u8 code = 0;
  u16 keep = 0;      // staying resident: paragraphs its block keeps
};
void SetInternalProgram(const std::string& host_path, std::function<ChildEnd(u16 psp)> program);

// Standard output (handle 1): the local screen through the BIOS teletype,
// and a copy to the host's stdout when that is neither the terminal view
// nor a caller's line.
void SetStdoutCopy(bool on);
// Standard error (handle 2) goes where handle 1 does, and in addition to
// the host's stderr while this is on (when that is not the terminal the
// screen is shown on).
void SetStderrCopy(bool on);

}  // namespace pc::dos
