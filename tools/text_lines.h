// Plain text turned into the lines of a book: line ends of any of the three kinds, tabs
// expanded, long lines wrapped to the width a book line can hold. Bytes are code page 437 and
// pass through unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tools {

inline constexpr size_t kTabWidth = 8;

// Lines ended by CR LF, LF or CR; a last line without an end counts when it is not empty.
std::vector<std::string> SplitLines(std::string_view text);
// Each tab becomes the blanks up to the next multiple of 8 columns.
std::string ExpandTabs(std::string_view line);
// Pieces of at most width characters, broken after the last word that fits; the blanks at a
// break are dropped. A word longer than width is cut hard.
std::vector<std::string> WrapLine(std::string_view line, size_t width);
// All three, in that order.
std::vector<std::string> BookLines(std::string_view text, size_t width);

}  // namespace tools
