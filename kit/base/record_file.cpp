/*
 * Turns each file operation into requests to the pc layer's DOS and folds the carry flag and AX
 * into a single number. The 16-bit calls go through Result, while the size and block calls answer
 * -1 on failure. No state is kept here: calls on a handle are linked by its file pointer, which
 * FileSeek sets, reads and writes use, and FileLength puts back to 0.
 */
#include "kit/base/record_file.h"

#include "pc/dos/dos.h"

namespace kit {

namespace {

// 01h + 02h + 04h + 20h; the second mask adds 10h, the directory bit, which is why FileSize finds
// directories and FileExists does not.
constexpr uint8_t kFilesOnly = 0x27;  // read-only, hidden, system, archive
constexpr uint8_t kFilesAndDirectories = 0x37;

// Carry decides, not the value of AX. Error 5 becomes 5 + 7FFFh = 8004h.
uint16_t Result(const pc::DosResult& result) {
  return result.carry ? uint16_t(result.ax + 0x7FFF) : result.ax;
}

}  // namespace

bool FileExists(const Text& name) {
  pc::DosDirectoryEntry entry;
  return !pc::DosFindFirst(name.view(), kFilesOnly, &entry).carry;
}

int32_t FileSize(const Text& name) {
  pc::DosDirectoryEntry entry;
  pc::DosResult result = pc::DosFindFirst(name.view(), kFilesAndDirectories, &entry);
  return result.carry ? -1 : int32_t(entry.size);
}

uint16_t FileCreate(const Text& name, uint8_t attribute) {
  return Result(pc::DosCreate(name.view(), attribute));
}

uint16_t FileOpen(const Text& name, uint8_t mode) {
  return Result(pc::DosOpen(name.view(), mode));
}

uint16_t FileOpenOrCreate(const Text& name, uint8_t mode, uint8_t attribute) {
  constexpr uint8_t kOpenOrCreate = 0x11;  // open when there, create when not; never empty
  return Result(pc::DosExtendedOpen(name.view(), mode, attribute, kOpenOrCreate));
}

int32_t FileSeek(uint16_t handle, int32_t position) {
  pc::DosResult result = pc::DosSeek(handle, 0, position);
  // Widened without a sign: 8005h arrives as 32773, not as a negative number.
  if (result.carry) return Result(result);
  // DX is the high half: 450000 is 6DDD0h, so DX 6 and AX DDD0h.
  return int32_t(uint32_t(result.dx) << 16 | result.ax);
}

int32_t FileLength(uint16_t handle) {
  pc::DosResult end = pc::DosSeek(handle, 2, 0);
  // The second move runs only when the first worked; the size stays in end.
  if (end.carry || pc::DosSeek(handle, 0, 0).carry) return -1;
  return int32_t(uint32_t(end.dx) << 16 | end.ax);
}

uint16_t FileRead(uint16_t handle, void* buffer, uint16_t count) {
  return Result(pc::DosRead(handle, buffer, count));
}

int32_t FileReadBlock(uint16_t handle, void* buffer, int32_t count) {
  uint32_t done = 0;
  // The sign is tested before the cast, which would turn -1 into 4294967295.
  if (count < 0 || pc::DosReadBlock(handle, buffer, uint32_t(count), &done).carry) return -1;
  return int32_t(done);
}

uint16_t FileWrite(uint16_t handle, const void* buffer, uint16_t count) {
  return Result(pc::DosWrite(handle, buffer, count));
}

uint16_t FileClose(uint16_t handle) {
  return Result(pc::DosClose(handle));
}

uint16_t FileLock(uint16_t handle, int32_t position, uint32_t length) {
  return Result(pc::DosLock(handle, uint32_t(position), length));
}

uint16_t FileUnlock(uint16_t handle, int32_t position, uint32_t length) {
  return Result(pc::DosUnlock(handle, uint32_t(position), length));
}

}  // namespace kit
