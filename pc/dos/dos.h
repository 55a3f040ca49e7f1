// DOS services (interrupt 21h) with native buffers: one function per request the kit makes,
// each returning what the request returns. A failed request sets carry and leaves the DOS error
// code in AX.
//
// Names are DOS names: backslash and slash both separate directories, a leading "C:\" is the
// root, and a name that does not exist as written is matched case-insensitively, component by
// component. Paths handed back use backslashes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/bios/console.h"
#include "pc/core/arguments.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/dos/dos_records.h"

namespace pc {

struct DosResult {
  uint16_t ax = 0;
  uint16_t dx = 0;
  bool carry = false;
  // Only the few requests that answer in more registers fill these (date, time, disk space,
  // extended open).
  uint16_t bx = 0;
  uint16_t cx = 0;
};

// Open mode byte: access in bits 0-2, sharing in bits 4-6.
inline constexpr uint8_t kAccessRead = 0x00;
inline constexpr uint8_t kAccessWrite = 0x01;
inline constexpr uint8_t kAccessReadWrite = 0x02;
inline constexpr uint8_t kShareCompatibility = 0x00;
inline constexpr uint8_t kShareDenyAll = 0x10;
inline constexpr uint8_t kShareDenyWrite = 0x20;
inline constexpr uint8_t kShareDenyRead = 0x30;
inline constexpr uint8_t kShareDenyNone = 0x40;

// Handles 0 to 4 are the standard devices; files get the lowest free handle from 5 up.
inline constexpr uint16_t kFirstFileHandle = 5;
inline constexpr uint16_t kHandleCount = 255;

// 02h: one character to the console (the ANSI driver). AL = the character.
// Inline: every character shown comes this way, and its callers rarely look at the result.
inline DosResult DosDisplayOutput(uint8_t ch) {
  ServiceEntry();
  ConsoleWrite(ch);
  return DosResult{ch, 0, false, 0, 0};
}

// 02h for each character of a span in turn, carried out at once: one count of the service
// entries, the console writing the span whole.
inline void DosDisplaySpan(const uint8_t* bytes, size_t count) {
  ServiceEntries(count);
  ConsoleWriteSpan(bytes, count);
}

// 3Ch: creates the file, or empties it when it exists; opened for reading and writing.
// Attribute bit 0 makes the new file read-only once closed.
DosResult DosCreate(std::string_view name, uint8_t attribute);
// 5Bh: as 3Ch, but fails with 80 when the file exists.
DosResult DosCreateNew(std::string_view name, uint8_t attribute);
// 3Dh: opens an existing file with the access and sharing bits of mode.
DosResult DosOpen(std::string_view name, uint8_t mode);
// 6Ch: extended open. action bits 0-3 say what to do when the file exists (0 fail, 1 open,
// 2 empty it), bits 4-7 when it does not (0 fail, 1 create). AX = handle; CX = what was done
// (1 opened, 2 created, 3 emptied). Open-or-create (action 11h) is one atomic step.
DosResult DosExtendedOpen(std::string_view name, uint8_t mode, uint8_t attribute, uint8_t action);
// 3Eh.
DosResult DosClose(uint16_t handle);
// 3Fh: AX = bytes read, 0 at the end of the file.
DosResult DosRead(uint16_t handle, void* buffer, uint16_t count);
// As 3Fh, for a big file read in blocks larger than one DOS read moves: on a network file
// system each request to it is a round trip. *done = bytes read, 0 at the end of the file.
DosResult DosReadBlock(uint16_t handle, void* buffer, uint32_t count, uint32_t* done);
// 40h: AX = bytes written (fewer when the disk is full). A count of 0 cuts the file at the
// current position (extending it when the position lies past its end); on an appending
// handle it does nothing.
DosResult DosWrite(uint16_t handle, const void* buffer, uint16_t count);
// 41h.
DosResult DosErase(std::string_view name);
// 42h: origin 0 start, 1 current position, 2 end. DX:AX = the new position. A position before
// the start of the file is refused with 1.
DosResult DosSeek(uint16_t handle, uint8_t origin, int32_t offset);

// 4Eh: the first entry matching name (wildcards ? and * in its last component) whose hidden,
// system and directory attributes are all allowed by attribute_mask. Hidden means a name that
// starts with a dot; read-only means we may not write it. Errors: 3 when the directory is
// missing, 18 when nothing matches.
DosResult DosFindFirst(std::string_view name, uint8_t attribute_mask, DosDirectoryEntry* found);

// 5Ch: record locks on a region of an open file, AL = 0 lock, 1 unlock. A lock is the handle's
// own: it holds against every other handle, in this process or another, and lasts until it is
// unlocked or its handle closed. A region that overlaps one locked already, and an unlock that
// does not name a locked region exactly, fail with 33. Locks are advisory: they stop other lock
// requests, not reads and writes.
DosResult DosLock(uint16_t handle, uint32_t offset, uint32_t length);
DosResult DosUnlock(uint16_t handle, uint32_t offset, uint32_t length);

// 44h, 00h (IOCTL): the handle's device information in DX: bit 7 set for a character device
// (the standard handles, and anything opened by name that is not a plain file: a FIFO, a
// terminal, /dev/zero); for a file, bits 0 to 5 its drive (2, C:).
DosResult DosGetDeviceInformation(uint16_t handle);

// A native addition with no DOS request behind it: every later write through the handle goes to
// the end of the file as one step, so that lines several nodes add to one log never mix, and
// goes whole or not at all: on a full disk nothing of it stays (AX 0).
DosResult DosSetAppending(uint16_t handle);

// 2Ah: CX = year, DH = month, DL = day, AL = day of the week (0 Sunday).
DosResult DosGetDate();
// 2Ch: CH = hour, CL = minute, DH = second, DL = hundredths.
DosResult DosGetTime();
// The clock behind 2Ah and 2Ch: frozen at a given moment (tests), or the local time.
void SetDosClock(int year, int month, int day, int hour, int minute, int second);
void UseSystemClock();

// 35h and 25h.
FarPtr DosGetVector(uint8_t vector);
void DosSetVector(uint8_t vector, FarPtr address);

// 36h, for drive 0 (the current drive; every drive but 0 gives AX = FFFFh): AX = sectors per
// cluster, BX = free clusters, CX = bytes per sector, DX = total clusters, each kept within 16
// bits as DOS reports a big disk (at most 2 GB).
DosResult DosGetDiskFree(uint8_t drive);
// The bytes a 36h answer stands for, computed as a DOS program does.
uint32_t DosDiskFreeBytes(const DosResult& disk);
uint32_t DosDiskTotalBytes(const DosResult& disk);

// The environment block: "NAME=value" entries.
std::vector<std::string> DosEnvironment();
// The program's own path as DOS gives it after the environment block: its file as the system
// knows it (ProgramFile), else ParamStr(0).
std::string DosProgramPath();
// 60h: the canonical full path of name, symbolic links followed; a last component that does
// not exist keeps the spelling given. Error 3 when a directory on the way is missing.
DosResult DosTrueName(std::string_view name, std::string* true_name);

// Closes every handle, forgets all locks and goes back to the system clock.
void ResetDos();

}  // namespace pc
