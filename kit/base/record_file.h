// Record files on DOS handles: existence and size by name, and create, open, seek, read, write,
// close and record locks on handles. Each operation is one DOS request. Nothing is raised: a
// failure comes back as the DOS error code plus 7FFFh (8001h for file not found), which is
// negative as a signed 16-bit number, while handles and counts up to 32767 are not.
#pragma once

#include <cstdint>

#include "kit/base/text.h"

namespace kit {

// True for a failure result of the 16-bit operations.
inline bool IsFileError(uint16_t result) {
  return int16_t(result) < 0;
}

// Whether any file (hidden, system and read-only ones too, but no directory) matches name,
// which may hold the wildcards ? and *. The whole name counts: a Linux path may be longer than
// the 79 characters that were room enough for a DOS one.
bool FileExists(const Text& name);
// The size of the first entry matching name, directories included (size 0); -1 when nothing
// matches.
int32_t FileSize(const Text& name);

// The new handle; an existing file is emptied.
uint16_t FileCreate(const Text& name, uint8_t attribute);
// The handle; mode holds the DOS access and sharing bits.
uint16_t FileOpen(const Text& name, uint8_t mode);
// The handle of the file, opened as it is when it exists (never emptied) and made with
// attribute when it does not, in one step that no other process can come between.
uint16_t FileOpenOrCreate(const Text& name, uint8_t mode, uint8_t attribute);
// Moves to a byte position from the start of the file: the new position, or the error result
// (with high half 0).
int32_t FileSeek(uint16_t handle, int32_t position);
// The size of an open file, found by moving to its end, with the file pointer then back at
// the start; -1 when the handle cannot be moved. Through the handle, the size is that of the
// very file being read, whatever another process does to the name meanwhile.
int32_t FileLength(uint16_t handle);
// The bytes read, 0 at the end of the file.
uint16_t FileRead(uint16_t handle, void* buffer, uint16_t count);
// For a big file read in blocks larger than one FileRead moves (on a network file system each
// request is a round trip): the bytes read, 0 at the end of the file, -1 on failure.
int32_t FileReadBlock(uint16_t handle, void* buffer, int32_t count);
uint16_t FileWrite(uint16_t handle, const void* buffer, uint16_t count);
// 0.
uint16_t FileClose(uint16_t handle);
// Record locks, held by the handle against every other handle and process until unlocked or
// closed; a region locked elsewhere gives 8020h (lock violation), at once. 0 on success.
uint16_t FileLock(uint16_t handle, int32_t position, uint32_t length);
uint16_t FileUnlock(uint16_t handle, int32_t position, uint32_t length);

}  // namespace kit
