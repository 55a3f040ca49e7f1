// DOS names on a POSIX file system: separators, case-insensitive lookup, wildcard patterns and
// the directory entries find first reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/dos/dos_records.h"

namespace pc {

// The POSIX form of a DOS name: cut at a zero byte (DOS names end there), backslashes turned
// into slashes, and a drive prefix before a separator ("C:\") dropped.
std::string PosixName(std::string_view dos_name);
// The DOS form of a POSIX path: slashes turned into backslashes.
std::string DosName(std::string_view posix_path);

struct NameLookup {
  uint16_t error = 0;   // 0, or 2/3 when the name cannot name anything (empty; missing directory)
  bool exists = false;  // the name names an existing entry
  std::string path;     // the entry's POSIX path; for a missing last component, as spelt
};
// Finds what a DOS name names: as written when that exists, otherwise each component matched
// without regard to case (an exact spelling wins, then the lowest in byte order).
NameLookup LookUpName(std::string_view dos_name);

bool HasWildcards(std::string_view name);
// DOS matching of a last component: name and pattern are split at their last dot into base and
// extension and each part is matched on its own, so a pattern without a dot matches names
// without an extension. In a part, * matches any run and ? any one character, or nothing at the
// part's end. Letter case does not count.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Find first: 0 and the entry, or 3 (directory missing) or 18 (nothing matches).
uint16_t FindFirstEntry(std::string_view dos_name, uint8_t attribute_mask,
                        DosDirectoryEntry* found);

}  // namespace pc
