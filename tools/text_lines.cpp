/*
 * Turns a text into lines that fit a given width: BookLines splits at line ends, expands the tabs
 * of each line and then wraps it. Wrapping comes last because a tab can grow to eight columns. The
 * results are strings of their own, so they hold no view of the input.
 */
#include "tools/text_lines.h"

namespace tools {

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string ExpandTabs(std::string_view line) {
  std::string expanded;
  for (char c : line) {
    if (c != '\t') {
      expanded.push_back(c);
      continue;
    }
    // The test comes after the push, so a tab that already stands at a multiple of 8 still gives
    // eight blanks.
    do {
      expanded.push_back(' ');
    } while (expanded.size() % kTabWidth != 0);
  }
  return expanded;
}

namespace {

// Where to break a line longer than width: at the last blank within width + 1 characters that
// follows a non-blank, so that the piece ends with a word; 0 when there is none.
size_t BreakPoint(std::string_view rest, size_t width) {
  // WrapLine calls this only while rest is longer than width, so rest[width] exists. For "one two
  // three four" and width 9 the scan stops at index 7, the blank after "two".
  for (size_t b = width; b >= 1; --b) {
    if (rest[b] == ' ' && rest[b - 1] != ' ') return b;
  }
  return 0;
}

std::string_view SkipBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

}  // namespace

std::vector<std::string> WrapLine(std::string_view line, size_t width) {
  // With a width of 0 the loop would cut off nothing and never end.
  if (width == 0) width = 1;
  std::vector<std::string> pieces;
  std::string_view rest = line;
  while (rest.size() > width) {
    size_t cut = BreakPoint(rest, width);
    if (cut == 0) cut = width;
    pieces.emplace_back(rest.substr(0, cut));
    rest = SkipBlanks(rest.substr(cut));
    // Trailing blanks must not become a last, empty piece.
    if (rest.empty()) return pieces;
  }
  pieces.emplace_back(rest);
  return pieces;
}

std::vector<std::string> BookLines(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(text)) {
    for (std::string& piece : WrapLine(ExpandTabs(line), width)) lines.push_back(std::move(piece));
  }
  return lines;
}

}  // namespace tools
