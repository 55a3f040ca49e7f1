/*
 * Turns DOS names into POSIX paths, finds the directory entry such a name means, and builds the
 * record a find-first search reports. LookUpName converts the name with PosixName, tries the path
 * as written, and otherwise walks it component by component, scanning directories for a spelling
 * that differs only in case. FindFirstEntry sends a name without wildcards through that lookup,
 * and a pattern to a scan of its directory, itself found by the same lookup. Nothing is cached
 * between calls.
 */
#include "pc/dos/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace pc {

namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// An empty directory stands for the current one: returning the bare name keeps the path relative,
// where a slash in front would make it absolute.
std::string Join(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDotOrDotDot(std::string_view name) {
  return name == "." || name == "..";
}

// Calls visit for every entry of a directory but "." and "..". Read a few entries at a time
// into a small buffer, rather than through readdir's 32 KB one, which spread the heap of every
// node that looked a name up over pages it then kept.
template <typename Visit>
bool ForEachEntry(const std::string& directory, Visit visit) {
  const int fd =
      open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr size_t kEntryBufferBytes = 2048;  // several entries of the longest name
  const std::unique_ptr<char[]> buffer(new char[kEntryBufferBytes]);
  ssize_t got = 0;
  while ((got = getdents64(fd, buffer.get(), kEntryBufferBytes)) > 0) {
    // Records vary in length, so d_reclen leads to the next one. The view given to visit points
    // into the buffer, which the next read overwrites: a visitor that keeps a name must copy it.
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
      if (!IsDotOrDotDot(entry->d_name)) visit(std::string_view(entry->d_name));
      at += entry->d_reclen;
    }
  }
  close(fd);
  return true;
}

// The entry of directory that is spelt like name but for letter case (the lowest in byte order
// when there are several), or "" when there is none.
std::string EntryIgnoringCase(const std::string& directory, std::string_view name,
                              bool directories_only) {
  std::string best;
  ForEachEntry(directory, [&](std::string_view entry) {
    if (!EqualIgnoringCase(entry, name)) return;
    if (!best.empty() && entry >= best) return;
    // Tested last because it costs a stat. Skipping other entries keeps a plain file with a lower
    // spelling from hiding a directory the path can go through.
    if (directories_only && !IsDirectory(Join(directory, entry))) return;
    best = std::string(entry);
  });
  return best;
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Base name and extension: split at the last dot, where a leading dot (a hidden name) does not
// start an extension.
std::pair<std::string_view, std::string_view> SplitExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Computes one row per pattern character, so the work is bounded by pattern length times subject
// length, however many stars there are. For "A?" against "A" the row starts as 1 0, becomes 0 1
// after A and stays 0 1 after ?, which may match nothing at the end; the last cell gives the
// answer.
bool MatchesPart(std::string_view pattern, std::string_view subject) {
  // matched[j]: the pattern so far matches the first j characters of the subject.
  std::vector<bool> matched(subject.size() + 1, false);
  std::vector<bool> next(subject.size() + 1, false);
  matched[0] = true;
  for (char p : pattern) {
    for (size_t j = 0; j <= subject.size(); ++j) {
      bool consumed = j > 0 && matched[j - 1];
      if (p == '*') {
        // The star matches nothing (matched[j]) or takes one more character (next[j - 1], already
        // set in this row), so j must run upwards.
        next[j] = matched[j] || (j > 0 && next[j - 1]);
      } else if (p == '?') {
        // A DOS name is padded with blanks, so ? also matches past the part's end.
        next[j] = consumed || (j == subject.size() && matched[j]);
      } else {
        next[j] = consumed && LowerAscii(subject[j - 1]) == LowerAscii(p);
      }
    }
    matched.swap(next);
  }
  return matched[subject.size()];
}

void PackTimeStamp(time_t stamp, DosDirectoryEntry* entry) {
  std::tm local{};
  localtime_r(&stamp, &local);
  if (local.tm_year < 80) {  // DOS dates start in 1980
    local = std::tm{};
    // An earlier year would make the date's year field negative, so such stamps become midnight on
    // 1 January 1980.
    local.tm_year = 80;
    local.tm_mday = 1;
  }
  // Seconds are halved to fit five bits: 13:45:30 packs to 13 << 11 | 45 << 5 | 15 = 28079. In the
  // date, tm_mon counts from 0 but DOS months from 1.
  entry->time = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  entry->date = uint16_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

DosDirectoryEntry EntryFor(const std::string& path, std::string_view name, const struct stat& st) {
  DosDirectoryEntry entry;
  bool directory = S_ISDIR(st.st_mode);
  entry.attribute = directory ? kAttributeDirectory : kAttributeArchive;
  if (!name.empty() && name[0] == '.' && !IsDotOrDotDot(name)) entry.attribute |= kAttributeHidden;
  if (access(path.c_str(), W_OK) != 0) entry.attribute |= kAttributeReadOnly;
  // Capped at 32 bits: a 5 GB file reports 4294967295 instead of wrapping round to 1 GB.
  entry.size = directory ? 0 : uint32_t(std::min<off_t>(st.st_size, 0xFFFFFFFF));
  PackTimeStamp(st.st_mtime, &entry);
  entry.name = std::string(name);
  return entry;
}

// Read-only and archive entries are always reported; hidden, system and directory entries only
// when the mask asks for them.
bool MaskAllows(uint8_t attribute_mask, uint8_t attribute) {
  if (attribute_mask == kAttributeVolume) return false;  // we have no volume labels
  uint8_t special = kAttributeHidden | kAttributeSystem | kAttributeDirectory;
  // What remains are special attributes the mask lacks, so a hidden directory needs both bits in
  // the mask.
  return (attribute & special & ~attribute_mask) == 0;
}

std::string_view LastComponent(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An empty name and a missing last component both give kDosNoMoreFiles; found is written only on
// success.
uint16_t FindExact(std::string_view dos_name, uint8_t attribute_mask, DosDirectoryEntry* found) {
  NameLookup lookup = LookUpName(dos_name);
  if (lookup.error == kDosPathNotFound) return kDosPathNotFound;
  struct stat st;
  if (!lookup.exists || stat(lookup.path.c_str(), &st) != 0) return kDosNoMoreFiles;
  DosDirectoryEntry entry = EntryFor(lookup.path, LastComponent(lookup.path), st);
  if (!MaskAllows(attribute_mask, entry.attribute)) return kDosNoMoreFiles;
  *found = entry;
  return 0;
}

uint16_t FindPattern(const std::string& directory, std::string_view pattern, uint8_t attribute_mask,
                     DosDirectoryEntry* found) {
  NameLookup lookup = LookUpName(directory);
  if (!lookup.exists || !IsDirectory(lookup.path)) return kDosPathNotFound;
  bool any = false;
  ForEachEntry(lookup.path, [&](std::string_view name) {
    // The test of any must come first: until a match is stored, found->name is whatever the caller
    // left there. Keeping the lowest name makes the result independent of directory order.
    if ((any && name >= found->name) || !MatchesPattern(pattern, name)) return;
    std::string path = Join(lookup.path, name);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    DosDirectoryEntry entry = EntryFor(path, name, st);
    if (!MaskAllows(attribute_mask, entry.attribute)) return;
    *found = entry;
    any = true;
  });
  return any ? 0 : kDosNoMoreFiles;
}

}  // namespace

std::string PosixName(std::string_view dos_name) {
  dos_name = dos_name.substr(0, dos_name.find('\0'));
  bool drive = dos_name.size() >= 3 &&
               ((dos_name[0] | 0x20) >= 'a' && (dos_name[0] | 0x20) <= 'z') && dos_name[1] == ':' &&
               (dos_name[2] == '\\' || dos_name[2] == '/');
  // The separator stays, so "C:\BBS" becomes the absolute path "/BBS"; "C:DOOR.SYS" has none there
  // and keeps its prefix.
  if (drive) dos_name.remove_prefix(2);
  std::string path(dos_name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string DosName(std::string_view posix_path) {
  std::string name(posix_path);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

NameLookup LookUpName(std::string_view dos_name) {
  std::string path = PosixName(dos_name);
  if (path.empty()) return {kDosFileNotFound, false, {}};
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return {0, true, path};

  std::vector<std::string_view> parts = Components(path);
  std::string resolved = path[0] == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    std::string as_written = Join(resolved, parts[i]);
    // Every component but the last must be a directory. Trying the written spelling first lets it
    // win over other casings and saves a scan.
    if (last ? stat(as_written.c_str(), &st) == 0 : IsDirectory(as_written)) {
      resolved = as_written;
      continue;
    }
    std::string entry = EntryIgnoringCase(resolved, parts[i], !last);
    if (entry.empty()) {
      // Not an error: the directories are resolved, so the path says where a file of this name
      // would be created.
      if (last) return {0, false, as_written};
      return {kDosPathNotFound, false, {}};
    }
    resolved = Join(resolved, entry);
  }
  return {0, true, resolved};
}

bool HasWildcards(std::string_view name) {
  return name.find_first_of("?*") != std::string_view::npos;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  auto [pattern_base, pattern_extension] = SplitExtension(pattern);
  auto [name_base, name_extension] = SplitExtension(name);
  // An empty pattern part matches only an empty part: "QLY*" fails on "QLY.LOG", while "*.*"
  // accepts "README" because a star matches nothing too.
  return MatchesPart(pattern_base, name_base) && MatchesPart(pattern_extension, name_extension);
}

uint16_t FindFirstEntry(std::string_view dos_name, uint8_t attribute_mask,
                        DosDirectoryEntry* found) {
  std::string path = PosixName(dos_name);
  std::string_view pattern = LastComponent(path);
  if (!HasWildcards(pattern)) return FindExact(dos_name, attribute_mask, found);
  size_t slash = path.rfind('/');
  // The root needs its own case, since the text before its slash is empty: "\LOGS\*.USR" searches
  // "/LOGS", "\*.USR" searches "/".
  std::string directory = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  return FindPattern(directory, pattern, attribute_mask, found);
}

}  // namespace pc
