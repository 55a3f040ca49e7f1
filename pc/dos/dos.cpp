#include "pc/dos/dos.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

#include "pc/bios/console.h"
#include "pc/core/arguments.h"
#include "pc/core/interrupts.h"
#include "pc/core/program.h"
#include "pc/core/timer.h"
#include "pc/dos/dos_names.h"

namespace pc {

namespace {

struct Region {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct Handle {
  bool open = false;
  bool device = false;  // one of the standard devices 0-4
  int fd = -1;
  bool fd_readable = false;
  bool fd_writable = false;
  uint8_t access = kAccessReadWrite;
  uint8_t sharing = kShareCompatibility;
  bool appending = false;
  // A plain file; a path may also name a FIFO, a terminal or another device (/dev/zero).
  bool regular = true;
  dev_t device_id = 0;
  ino_t inode = 0;
  std::vector<Region> locks;
};

Handle StandardHandle() {
  Handle handle;
  handle.open = true;
  handle.device = true;
  return handle;
}

// The standard devices, then the files' handles, grown as they are first used up to
// kHandleCount: a table of all 255 (14 KB) would lie among the machine's other variables and
// spread them over more pages of every node. Never destroyed: static objects that hold a file
// (the memory manager's swap file) close it at exit, maybe after this source's own statics.
std::vector<Handle>& handles = *new std::vector<Handle>(kFirstFileHandle, StandardHandle());

struct ClockReading {
  int year, month, day, hour, minute, second, hundredths, weekday;
};
bool clock_frozen = false;
ClockReading frozen_clock{};

// ---- Results and errors ----

// Built whole, so that the registers it is returned in are not read back from halves just
// stored: the character path makes one for every byte.
DosResult Success(uint16_t ax, uint16_t dx = 0) {
  return DosResult{ax, dx, false, 0, 0};
}

DosResult Failure(uint16_t error) {
  DosResult result;
  result.ax = error;
  result.carry = true;
  return result;
}

uint16_t ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case EEXIST:
      return kDosFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the file size limit, which is a full disk to the program
      return kDosDiskFull;
    case ENOLCK:
      return kDosSharingBufferExceeded;
    case EINVAL:
      return kDosInvalidFunction;
    default:
      return kDosGeneralFailure;
  }
}

DosResult FailureFromErrno() {
  return Failure(ErrorFromErrno(errno));
}

Handle* HandleAt(uint16_t handle) {
  if (handle >= handles.size() || !handles[handle].open) return nullptr;
  return &handles[handle];
}

// The lowest handle not open, which may be one past the table's end; -1 when all are open.
int FreeHandle() {
  for (size_t h = kFirstFileHandle; h < handles.size(); ++h) {
    if (!handles[h].open) return int(h);
  }
  return handles.size() < kHandleCount ? int(handles.size()) : -1;
}

bool Reads(uint8_t access) {
  return access != kAccessWrite;
}
bool Writes(uint8_t access) {
  return access != kAccessRead;
}

bool ValidMode(uint8_t mode) {
  return (mode & 0x07) <= kAccessReadWrite && (mode & 0x70) <= kShareDenyNone;
}

// ---- Sharing modes ----

// Compatibility mode shares like deny-none: the door's own nodes open the same files in it.
bool Denies(uint8_t sharing, uint8_t access) {
  switch (sharing) {
    case kShareDenyAll:
      return true;
    case kShareDenyWrite:
      return Writes(access);
    case kShareDenyRead:
      return Reads(access);
    default:
      return false;
  }
}

bool SharingConflicts(uint8_t access_a, uint8_t sharing_a, uint8_t access_b, uint8_t sharing_b) {
  return Denies(sharing_a, access_b) || Denies(sharing_b, access_a);
}

bool ConflictsInProcess(const struct stat& st, uint8_t access, uint8_t sharing) {
  for (const Handle& h : handles) {
    if (!h.open || h.device || h.device_id != st.st_dev || h.inode != st.st_ino) continue;
    if (SharingConflicts(h.access, h.sharing, access, sharing)) return true;
  }
  return false;
}

// Other processes learn of a handle's access and sharing through read locks on marker bytes far
// beyond any record a program can lock (DOS offsets end below 2^33): each handle holds a marker
// for what it does and for what it denies, and an open tests the markers that it conflicts with.
// Markers are held before they are tested, so two conflicting opens that race can both fail, but
// never both succeed. Where the file system has no locks, only this process is checked.
constexpr off_t kShareMarkers = off_t{1} << 62;
enum ShareMarker { kMarkReads, kMarkWrites, kMarkDeniesReads, kMarkDeniesWrites };

void HoldMarker(int fd, ShareMarker marker) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareMarkers + marker;
  lock.l_len = 1;
  fcntl(fd, F_OFD_SETLK, &lock);
}

bool MarkerHeldElsewhere(int fd, ShareMarker marker) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareMarkers + marker;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

bool ConflictsElsewhere(const Handle& h) {
  bool denies_reads = Denies(h.sharing, kAccessRead);
  bool denies_writes = Denies(h.sharing, kAccessWrite);
  if (h.fd_readable) {
    if (Reads(h.access)) HoldMarker(h.fd, kMarkReads);
    if (Writes(h.access)) HoldMarker(h.fd, kMarkWrites);
    if (denies_reads) HoldMarker(h.fd, kMarkDeniesReads);
    if (denies_writes) HoldMarker(h.fd, kMarkDeniesWrites);
  }
  return (Reads(h.access) && MarkerHeldElsewhere(h.fd, kMarkDeniesReads)) ||
         (Writes(h.access) && MarkerHeldElsewhere(h.fd, kMarkDeniesWrites)) ||
         (denies_reads && MarkerHeldElsewhere(h.fd, kMarkReads)) ||
         (denies_writes && MarkerHeldElsewhere(h.fd, kMarkWrites));
}

// ---- Opening ----

// Files are opened for reading and writing whenever we may, whatever the program asked for,
// so that every handle can take a record lock; the handle's own access mode is checked on each
// read and write.
int OpenDescriptor(const std::string& path, uint8_t access, int create_flags, mode_t permissions) {
  // Never waiting in the open itself, as a FIFO without a writer would have it.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | create_flags;
  int fd = open(path.c_str(), O_RDWR | flags, permissions);
  bool refused = errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY;
  if (fd < 0 && access != kAccessReadWrite && refused) {
    fd = open(path.c_str(), (access == kAccessRead ? O_RDONLY : O_WRONLY) | flags, permissions);
  }
  return fd;
}

DosResult OpenFile(const std::string& path, uint8_t access, uint8_t sharing, int create_flags,
                   mode_t permissions, bool empty) {
  int slot = FreeHandle();
  if (slot < 0) return Failure(kDosTooManyOpenFiles);
  int fd = OpenDescriptor(path, access, create_flags, permissions);
  if (fd < 0) return FailureFromErrno();
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return Failure(kDosAccessDenied);
  }
  Handle h;
  h.open = true;
  h.fd = fd;
  h.regular = S_ISREG(st.st_mode);
  if (!h.regular) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int fd_access = fcntl(fd, F_GETFL) & O_ACCMODE;
  h.fd_readable = fd_access != O_WRONLY;
  h.fd_writable = fd_access != O_RDONLY;
  h.access = access;
  h.sharing = sharing;
  h.device_id = st.st_dev;
  h.inode = st.st_ino;
  if (ConflictsInProcess(st, access, sharing) || ConflictsElsewhere(h)) {
    close(fd);
    return Failure(kDosSharingViolation);
  }
  // Emptied only now, so that a refused create leaves the file as it was.
  if (empty && ftruncate(fd, 0) != 0) {
    DosResult failure = FailureFromErrno();
    close(fd);
    return failure;
  }
  if (size_t(slot) == handles.size()) {
    handles.push_back(std::move(h));
  } else {
    handles[size_t(slot)] = std::move(h);
  }
  return Success(uint16_t(slot));
}

bool IsDirectoryPath(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsReadOnlyPath(const std::string& path) {
  return access(path.c_str(), W_OK) != 0;
}

mode_t CreatePermissions(uint8_t attribute) {
  return (attribute & kAttributeReadOnly) ? 0444 : 0666;
}

DosResult CreateFile(std::string_view name, uint8_t attribute, bool must_be_new) {
  if (attribute & (kAttributeVolume | kAttributeDirectory)) return Failure(kDosAccessDenied);
  NameLookup lookup = LookUpName(name);
  if (lookup.error) return Failure(lookup.error);
  if (lookup.exists) {
    if (must_be_new) return Failure(kDosFileExists);
    if (IsDirectoryPath(lookup.path) || IsReadOnlyPath(lookup.path)) {
      return Failure(kDosAccessDenied);
    }
  }
  int create_flags = must_be_new ? O_CREAT | O_EXCL : O_CREAT;
  return OpenFile(lookup.path, kAccessReadWrite, kShareCompatibility, create_flags,
                  CreatePermissions(attribute), true);
}

// ---- Clock ----

// Days of the week by the civil-from-days algorithm: 1 January 1970 was a Thursday.
int WeekdayOf(int year, int month, int day) {
  year -= month <= 2;
  int era = (year >= 0 ? year : year - 399) / 400;
  int year_of_era = year - era * 400;
  int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  long days = long(era) * 146097 + day_of_era - 719468;
  return int(((days + 4) % 7 + 7) % 7);
}

ClockReading ReadClock() {
  if (clock_frozen) return frozen_clock;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return ClockReading{local.tm_year + 1900,
                      local.tm_mon + 1,
                      local.tm_mday,
                      local.tm_hour,
                      local.tm_min,
                      local.tm_sec,
                      int(now.tv_nsec / 10000000),
                      local.tm_wday};
}

}  // namespace

DosResult DosCreate(std::string_view name, uint8_t attribute) {
  ServiceEntry();
  return CreateFile(name, attribute, false);
}

DosResult DosCreateNew(std::string_view name, uint8_t attribute) {
  ServiceEntry();
  return CreateFile(name, attribute, true);
}

DosResult DosOpen(std::string_view name, uint8_t mode) {
  ServiceEntry();
  if (!ValidMode(mode)) return Failure(kDosInvalidAccessCode);
  NameLookup lookup = LookUpName(name);
  if (lookup.error) return Failure(lookup.error);
  if (!lookup.exists) return Failure(kDosFileNotFound);
  return OpenFile(lookup.path, mode & 0x07, mode & 0x70, 0, 0, false);
}

DosResult DosExtendedOpen(std::string_view name, uint8_t mode, uint8_t attribute, uint8_t action) {
  ServiceEntry();
  if (!ValidMode(mode)) return Failure(kDosInvalidAccessCode);
  uint8_t if_exists = action & 0x0F, if_missing = action >> 4;
  if (if_exists > 2 || if_missing > 1 || action == 0) return Failure(kDosInvalidFunction);
  if (attribute & (kAttributeVolume | kAttributeDirectory)) return Failure(kDosAccessDenied);
  NameLookup lookup = LookUpName(name);
  if (lookup.error) return Failure(lookup.error);
  // Another process may create or erase the file between two steps; each step is atomic, so
  // the loop only goes round again when it did.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (lookup.exists) {
      if (if_exists == 0) return Failure(kDosFileExists);
      DosResult result = OpenFile(lookup.path, mode & 0x07, mode & 0x70, 0, 0, if_exists == 2);
      if (result.carry && result.ax == kDosFileNotFound) {
        lookup.exists = false;
        continue;
      }
      if (!result.carry) result.cx = if_exists == 2 ? 3 : 1;
      return result;
    }
    if (if_missing == 0) return Failure(kDosFileNotFound);
    DosResult result = OpenFile(lookup.path, mode & 0x07, mode & 0x70, O_CREAT | O_EXCL,
                                CreatePermissions(attribute), false);
    if (result.carry && result.ax == kDosFileExists) {
      lookup.exists = true;
      continue;
    }
    if (!result.carry) result.cx = 2;
    return result;
  }
  return Failure(kDosAccessDenied);
}

DosResult DosClose(uint16_t handle) {
  ServiceEntry();
  Handle* h = HandleAt(handle);
  if (h == nullptr) return Failure(kDosInvalidHandle);
  if (!h->device) close(h->fd);  // its locks and sharing markers go with it
  *h = Handle{};
  return Success(0);
}

DosResult DosReadBlock(uint16_t handle, void* buffer, uint32_t count, uint32_t* done) {
  ServiceEntry();
  *done = 0;
  Handle* h = HandleAt(handle);
  if (h == nullptr) return Failure(kDosInvalidHandle);
  if (h->device) return Success(0);  // the console's keys come through the keyboard BIOS
  if (!Reads(h->access)) return Failure(kDosAccessDenied);
  // A file ends; a device or a FIFO may never. Once the program has been asked to end, it
  // reads as ended, so that no loop over it outlives the request.
  const auto asked_to_end = [&] { return !h->regular && TerminationRequested(); };
  if (asked_to_end()) return Success(0);
  while (*done < count) {
    ssize_t n = read(h->fd, static_cast<char*>(buffer) + *done, count - *done);
    if (n < 0 && errno == EINTR && !asked_to_end()) continue;
    if (n < 0 && *done == 0) return FailureFromErrno();
    if (n <= 0) break;
    *done += uint32_t(n);
  }
  return Success(0);
}

DosResult DosRead(uint16_t handle, void* buffer, uint16_t count) {
  uint32_t done = 0;
  DosResult result = DosReadBlock(handle, buffer, count, &done);
  return result.carry ? result : Success(uint16_t(done));
}

namespace {

// An appending handle adds lines to a file that several nodes share: each write goes out in one
// step, whole or not at all. What a full disk (or the file size limit) let through of it is taken
// back, so that the next writer's line never runs on from a torn one; a full disk reports it as
// DOS does, a short write (here of nothing). Only a line that another writer has already put
// after ours is not cut back, theirs being whole.
DosResult AppendWhole(Handle& h, const uint8_t* bytes, uint16_t count) {
  ssize_t n = 0;
  do {
    n = write(h.fd, bytes, count);
  } while (n < 0 && errno == EINTR && !(!h.regular && TerminationRequested()));
  if (n < 0) {
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return Success(0);
    return FailureFromErrno();
  }
  if (n < count) {
    // Appending leaves the offset just past what went out.
    const off_t end = lseek(h.fd, 0, SEEK_CUR);
    struct stat st;
    if (end >= n && fstat(h.fd, &st) == 0 && st.st_size == end && ftruncate(h.fd, end - n) == 0) {
      return Success(0);
    }
  }
  return Success(uint16_t(n));
}

}  // namespace

DosResult DosWrite(uint16_t handle, const void* buffer, uint16_t count) {
  ServiceEntry();
  Handle* h = HandleAt(handle);
  if (h == nullptr) return Failure(kDosInvalidHandle);
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  if (h->device) {
    // Standard output and standard error are the console; AUX and PRN have nothing behind them.
    if (handle == 1 || handle == 2) {
      for (uint16_t i = 0; i < count; ++i) ConsoleWrite(bytes[i]);
    }
    return Success(count);
  }
  if (!Writes(h->access)) return Failure(kDosAccessDenied);
  if (count == 0) {
    if (h->appending) return Success(0);
    off_t position = lseek(h->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(h->fd, position) != 0) return FailureFromErrno();
    return Success(0);
  }
  // A device or FIFO may never take what is written (a FIFO whose reader is gone): once the
  // program has been asked to end, its writes never wait, so that the end is not held there.
  if (!h->regular && TerminationRequested()) {
    fcntl(h->fd, F_SETFL, fcntl(h->fd, F_GETFL) | O_NONBLOCK);
  }
  if (h->appending) return AppendWhole(*h, bytes, count);
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(h->fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR && !(!h->regular && TerminationRequested())) continue;
    if (n < 0) {
      // A full disk shows as a short write, as DOS reports it.
      if (done == 0 && errno != ENOSPC && errno != EDQUOT && errno != EFBIG) {
        return FailureFromErrno();
      }
      break;
    }
    done += size_t(n);
  }
  return Success(uint16_t(done));
}

DosResult DosErase(std::string_view name) {
  ServiceEntry();
  NameLookup lookup = LookUpName(name);
  if (lookup.error) return Failure(lookup.error);
  if (!lookup.exists) return Failure(kDosFileNotFound);
  if (IsDirectoryPath(lookup.path) || IsReadOnlyPath(lookup.path)) {
    return Failure(kDosAccessDenied);
  }
  if (unlink(lookup.path.c_str()) != 0) return FailureFromErrno();
  return Success(0);
}

DosResult DosSeek(uint16_t handle, uint8_t origin, int32_t offset) {
  ServiceEntry();
  Handle* h = HandleAt(handle);
  if (h == nullptr) return Failure(kDosInvalidHandle);
  if (origin > 2) return Failure(kDosInvalidFunction);
  if (h->device) return Success(0, 0);
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t position = lseek(h->fd, offset, kWhence[origin]);
  if (position < 0) return FailureFromErrno();
  return Success(uint16_t(position & 0xFFFF), uint16_t((position >> 16) & 0xFFFF));
}

DosResult DosFindFirst(std::string_view name, uint8_t attribute_mask, DosDirectoryEntry* found) {
  ServiceEntry();
  DosDirectoryEntry entry;
  uint16_t error = FindFirstEntry(name, attribute_mask, &entry);
  if (error) return Failure(error);
  if (found != nullptr) *found = entry;
  return Success(0);
}

DosResult DosLock(uint16_t handle, uint32_t offset, uint32_t length) {
  ServiceEntry();
  Handle* h = HandleAt(handle);
  if (h == nullptr) return Failure(kDosInvalidHandle);
  if (h->device) return Failure(kDosInvalidFunction);
  if (length == 0) return Success(0);
  Region region{offset, length};
  for (const Region& held : h->locks) {
    bool overlaps =
        held.offset < region.offset + region.length && region.offset < held.offset + held.length;
    if (overlaps) return Failure(kDosLockViolation);
  }
  struct flock lock {};
  lock.l_type = h->fd_writable ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(region.offset);
  lock.l_len = off_t(region.length);
  if (fcntl(h->fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return Failure(kDosLockViolation);
    return FailureFromErrno();
  }
  h->locks.push_back(region);
  return Success(0);
}

DosResult DosUnlock(uint16_t handle, uint32_t offset, uint32_t length) {
  ServiceEntry();
  Handle* h = HandleAt(handle);
  if (h == nullptr) return Failure(kDosInvalidHandle);
  if (h->device) return Failure(kDosInvalidFunction);
  if (length == 0) return Success(0);
  auto held = std::find_if(h->locks.begin(), h->locks.end(), [&](const Region& r) {
    return r.offset == offset && r.length == length;
  });
  if (held == h->locks.end()) return Failure(kDosLockViolation);
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(offset);
  lock.l_len = off_t(length);
  if (fcntl(h->fd, F_OFD_SETLK, &lock) != 0) return FailureFromErrno();
  h->locks.erase(held);
  return Success(0);
}

DosResult DosGetDeviceInformation(uint16_t handle) {
  ServiceEntry();
  Handle* h = HandleAt(handle);
  if (h == nullptr) return Failure(kDosInvalidHandle);
  constexpr uint16_t kCharacterDevice = 0x80;
  constexpr uint16_t kDriveC = 2;
  const uint16_t information = h->device || !h->regular ? kCharacterDevice : kDriveC;
  return Success(information, information);
}

DosResult DosSetAppending(uint16_t handle) {
  ServiceEntry();
  Handle* h = HandleAt(handle);
  if (h == nullptr) return Failure(kDosInvalidHandle);
  if (h->device) return Success(0);
  int flags = fcntl(h->fd, F_GETFL);
  if (flags < 0 || fcntl(h->fd, F_SETFL, flags | O_APPEND) != 0) return FailureFromErrno();
  h->appending = true;
  return Success(0);
}

DosResult DosGetDate() {
  ServiceEntry();
  ClockReading now = ReadClock();
  DosResult result = Success(uint16_t(now.weekday), uint16_t(now.month << 8 | now.day));
  result.cx = uint16_t(now.year);
  return result;
}

DosResult DosGetTime() {
  ServiceEntry();
  ClockReading now = ReadClock();
  DosResult result = Success(0, uint16_t(now.second << 8 | now.hundredths));
  result.cx = uint16_t(now.hour << 8 | now.minute);
  return result;
}

void SetDosClock(int year, int month, int day, int hour, int minute, int second) {
  frozen_clock =
      ClockReading{year, month, day, hour, minute, second, 0, WeekdayOf(year, month, day)};
  clock_frozen = true;
}

void UseSystemClock() {
  clock_frozen = false;
}

FarPtr DosGetVector(uint8_t vector) {
  return GetVector(vector);
}

void DosSetVector(uint8_t vector, FarPtr address) {
  SetVector(vector, address);
}

DosResult DosGetDiskFree(uint8_t drive) {
  ServiceEntry();
  struct statvfs disk {};
  if (drive != 0 || statvfs(".", &disk) != 0) return Success(0xFFFF);
  constexpr uint64_t kBytesPerSector = 512;
  constexpr uint64_t kMaxClusters = 0xFFFF;
  uint64_t unit = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
  uint64_t total = uint64_t(disk.f_blocks) * unit;
  uint64_t free = uint64_t(disk.f_bavail) * unit;
  // The smallest cluster that counts the disk in 16 bits, up to 64 sectors; a bigger disk is
  // reported as 2 GB, as DOS does.
  uint64_t sectors_per_cluster = 1;
  while (sectors_per_cluster < 64 &&
         total / (kBytesPerSector * sectors_per_cluster) > kMaxClusters) {
    sectors_per_cluster *= 2;
  }
  uint64_t cluster = kBytesPerSector * sectors_per_cluster;
  uint64_t total_clusters = std::min(total / cluster, kMaxClusters);
  DosResult result = Success(uint16_t(sectors_per_cluster), uint16_t(total_clusters));
  result.bx = uint16_t(std::min(free / cluster, total_clusters));
  result.cx = uint16_t(kBytesPerSector);
  return result;
}

uint32_t DosDiskFreeBytes(const DosResult& disk) {
  if (disk.ax == 0xFFFF) return 0;
  return uint32_t(disk.ax) * disk.cx * disk.bx;
}

uint32_t DosDiskTotalBytes(const DosResult& disk) {
  if (disk.ax == 0xFFFF) return 0;
  return uint32_t(disk.ax) * disk.cx * disk.dx;
}

std::vector<std::string> DosEnvironment() {
  ServiceEntry();
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::string DosProgramPath() {
  ServiceEntry();
  // DOS gives the program's file in full, however the program was started.
  const std::string& file = ProgramFile();
  return DosName(file.empty() ? ParamStr(0) : file);
}

namespace {

// The resolved path on the heap rather than in a PATH_MAX buffer on the stack: that buffer and
// realpath's own frame below it were the deepest the stack went, a page every node kept.
bool ResolvedPath(const std::string& path, std::string& resolved) {
  char* made = realpath(path.c_str(), nullptr);
  if (made == nullptr) return false;
  resolved = made;
  free(made);
  return true;
}

}  // namespace

DosResult DosTrueName(std::string_view name, std::string* true_name) {
  ServiceEntry();
  NameLookup lookup = LookUpName(name);
  if (lookup.error) return Failure(lookup.error);
  std::string resolved;
  if (lookup.exists && ResolvedPath(lookup.path, resolved)) {
    *true_name = DosName(resolved);
    return Success(0);
  }
  size_t slash = lookup.path.rfind('/');
  std::string directory = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : lookup.path.substr(0, slash);
  std::string last = slash == std::string::npos ? lookup.path : lookup.path.substr(slash + 1);
  if (!ResolvedPath(directory, resolved)) return Failure(kDosPathNotFound);
  std::string full = resolved;
  if (full.back() != '/') full += '/';
  *true_name = DosName(full + last);
  return Success(0);
}

void ResetDos() {
  for (const Handle& h : handles) {
    if (h.open && !h.device) close(h.fd);
  }
  handles.assign(kFirstFileHandle, StandardHandle());
  UseSystemClock();
}

}  // namespace pc
