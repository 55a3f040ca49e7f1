// What DOS hands back besides registers, shared by its services and its names: the error codes,
// the file attribute bits and the directory entry that find first reports.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// DOS error codes, as AX holds them when carry is set.
inline constexpr uint16_t kDosInvalidFunction = 1;
inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosTooManyOpenFiles = 4;
inline constexpr uint16_t kDosAccessDenied = 5;
inline constexpr uint16_t kDosInvalidHandle = 6;
inline constexpr uint16_t kDosInvalidAccessCode = 12;
inline constexpr uint16_t kDosNoMoreFiles = 18;
inline constexpr uint16_t kDosGeneralFailure = 31;
inline constexpr uint16_t kDosSharingViolation = 32;
inline constexpr uint16_t kDosLockViolation = 33;
inline constexpr uint16_t kDosSharingBufferExceeded = 36;
inline constexpr uint16_t kDosDiskFull = 39;
inline constexpr uint16_t kDosFileExists = 80;

// File attribute bits (create, find first).
inline constexpr uint8_t kAttributeReadOnly = 0x01;
inline constexpr uint8_t kAttributeHidden = 0x02;
inline constexpr uint8_t kAttributeSystem = 0x04;
inline constexpr uint8_t kAttributeVolume = 0x08;
inline constexpr uint8_t kAttributeDirectory = 0x10;
inline constexpr uint8_t kAttributeArchive = 0x20;

// One directory entry found by find first, as the disk transfer area holds it.
struct DosDirectoryEntry {
  uint8_t attribute = 0;
  uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
  uint32_t size = 0;  // 0 for a directory
  std::string name;   // as the directory spells it
};

}  // namespace pc
