// kjv_books: splits the King James text, as the bible command of the Debian package bible-kjv
// prints it with one verse a line ("Ge1:1 In the beginning ..."), into one plain text per book
// of the door's table: DIR/GEN.txt ... DIR/REV.txt. Each chapter starts with a heading of the
// book's proper name and the chapter number ("Jeremiah 1"; the menus keep the door's own
// spellings), chapters are parted by a blank line,
// and each verse starts with its number. The books come in the table's order, so the n-th book
// of the input is book n; chapters and verses must follow each other without a gap.
// Prints "BOOKS CHAPTERS VERSES" when all went well.
//
//   bible -f Gen1:1-Rev22:21 | kjv_books DIR
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "books/book_table.h"

namespace tools {
namespace {

struct Verse {
  std::string book;  // the input's own short name, which only tells books apart
  int chapter = 0;
  int verse = 0;
  std::string text;
};

// The book's name as the King James Bible spells it, where the door's table has its own.
std::string_view ProperName(int book) {
  static constexpr std::pair<std::string_view, std::string_view> kProperNames[] = {
      {"ECC", "Ecclesiastes"}, {"JER", "Jeremiah"},    {"EZE", "Ezekiel"},
      {"HAB", "Habakkuk"},     {"PHI", "Philippians"}, {"REV", "Revelation"},
  };
  for (const auto& [abbreviation, name] : kProperNames) {
    if (door::Book(book).abbreviation == abbreviation) return name;
  }
  return door::Book(book).name;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && s.size() <= 4 && s.find_first_not_of("0123456789") == std::string::npos;
}

// "1Sm3:16 text": book "1Sm", chapter 3, verse 16.
bool ParseVerse(const std::string& line, Verse& verse) {
  size_t space = line.find(' ');
  size_t colon = line.rfind(':', space);
  if (space == std::string::npos || colon == std::string::npos || colon == 0) return false;
  size_t digits = colon;
  while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
  std::string chapter = line.substr(digits, colon - digits);
  std::string number = line.substr(colon + 1, space - colon - 1);
  if (digits == 0 || !AllDigits(chapter) || !AllDigits(number)) return false;
  verse.book = line.substr(0, digits);
  verse.chapter = std::stoi(chapter);
  verse.verse = std::stoi(number);
  verse.text = line.substr(space + 1);
  return true;
}

int Fail(long line_number, const std::string& message) {
  std::fprintf(stderr, "kjv_books: line %ld: %s\n", line_number, message.c_str());
  return 1;
}

bool CloseBook(std::ofstream& out) {
  if (!out.is_open()) return true;
  out.close();
  return bool(out);
}

int Split(const std::string& dir) {
  std::ofstream out;
  Verse last;
  int book = 0;
  long chapters = 0;
  long verses = 0;
  long line_number = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    Verse verse;
    if (!ParseVerse(line, verse)) return Fail(line_number, "not a verse: " + line);
    bool new_book = verse.book != last.book;
    bool new_chapter = new_book || verse.chapter != last.chapter;
    if (new_book) {
      if (++book > door::kBookCount) return Fail(line_number, "more books than the door has");
      std::string path = dir + "/" + std::string(door::Book(book).abbreviation) + ".txt";
      if (!CloseBook(out)) return Fail(line_number, "cannot write the book before");
      out.open(path, std::ios::binary | std::ios::trunc);
      if (!out) return Fail(line_number, "cannot write " + path);
    }
    int expected_chapter = new_book ? 1 : last.chapter + (new_chapter ? 1 : 0);
    int expected_verse = new_chapter ? 1 : last.verse + 1;
    if (verse.chapter != expected_chapter || verse.verse != expected_verse) {
      return Fail(line_number, "expected " + verse.book + std::to_string(expected_chapter) + ":" +
                                   std::to_string(expected_verse) + ", found " + line);
    }
    if (new_chapter) {
      if (!new_book) out << '\n';
      out << ProperName(book) << ' ' << verse.chapter << '\n';
      ++chapters;
    }
    out << verse.verse << ' ' << verse.text << '\n';
    if (!out) return Fail(line_number, "cannot write the book of " + verse.book);
    ++verses;
    last = verse;
  }
  if (!CloseBook(out)) return Fail(line_number, "cannot write the last book");
  if (book != door::kBookCount) {
    return Fail(line_number,
                std::to_string(book) + " books, the door has " + std::to_string(door::kBookCount));
  }
  std::printf("%d %ld %ld\n", book, chapters, verses);
  return 0;
}

}  // namespace
}  // namespace tools

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bible -f Gen1:1-Rev22:21 | kjv_books DIR\n");
    return 2;
  }
  return tools::Split(argv[1]);
}
