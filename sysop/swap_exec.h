// Running a program with the door swapped out: the environment copy the
// child gets, the command processor and the PATH search, redirection of
// the standard handles, the swap file's directory, and SwapExec over them.
#pragma once
#include "platform/core/core.h"

// The environment copy: EnvCount slots, each nil (removed or never
// allocated) or a length-prefixed "NAME=value" allocated with exactly its
// length plus one byte. Nil until the first EnvPut or EnvLoad.
extern pc::u16 EnvCount;
extern pc::u8** EnvTable;

// The command processor: its path (empty: none known or found) and the
// arguments COMSPEC gave it, followed by one space when there are any.
extern pc::String ComspecPath;
extern pc::PStr<129> ComspecArgs;

// What ParsePath leaves for ResolveProgram and FindSwapDir.
extern pc::PStr<2> ParseDrive;
extern pc::PStr<66> ParseDir;
extern pc::PStr<8> ParseName;
extern pc::PStr<4> ParseExt;

// Asked before the child runs (kind, swap flags, program, parameters); a
// nonzero answer is SwapExec's result. Nil at start.
using SwapCheckFunc = pc::u16 (*)(pc::u16 kind, pc::u16 flags, const pc::String& program, const pc::String& params);
extern SwapCheckFunc SwapCheckHook;

// ParsePath's flag word (the file's DOS attributes in the high byte).
constexpr pc::u16 PathWild = 0x0001;
constexpr pc::u16 PathExtension = 0x0002;
constexpr pc::u16 PathFileName = 0x0004;
constexpr pc::u16 PathDirectory = 0x0008;
constexpr pc::u16 PathDrive = 0x0010;
constexpr pc::u16 PathFileFound = 0x0020;
constexpr pc::u16 PathReadOnly = 0x0100;
constexpr pc::u16 PathIsDirectory = 0x1000;

void EnvLoad();
int EnvFind(std::string_view name);
pc::String EnvGet(std::string_view name);
void EnvPut(std::string_view entry);

void FindComspec();
// 1 program, 2 batch file, 3 command processor only, 0 not found, negative
// a ParsePath error (-7: no command processor for an empty name); `name`
// becomes the fully qualified name.
int ResolveProgram(pc::String& name);
int FindProgramFile(pc::String& name);
// Mode bit 0: a directory named last stays the file part.
int ParsePath(const pc::String& name, pc::u8 mode, pc::PStr<2>& drive, pc::PStr<66>& dir, pc::PStr<8>& file,
              pc::PStr<4>& ext, pc::String& full);
bool IsPlainFile(const pc::String& name);
// The first of TMP, TEMP, the current directory and the drive's root that
// is a writable directory and not the host's root.
bool FindSwapDir(pc::String& dir);
// The same from candidate `next` on; `next` moves past the one found, so a
// directory without room can give way to the next.
bool FindSwapDir(pc::String& dir, int& next);
// `start` is the position (from 0) of the first "<" or ">". The names are
// new zero-terminated blocks (output and error with ">" in front when
// appending); false on a malformed redirection.
bool ParseRedirection(pc::String& params, std::size_t start, char*& input, char*& output, char*& error);

void SwapInit();

pc::u16 SwapExec(const pc::String& program, const pc::String& params, pc::u16 flags, pc::u16 needed,
                 bool pass_environment);
