// quillpress: makes book text files from plain text, and shows them as plain text again.
//
//   quillpress encode [--cp437] TEXT QLY   plain text (UTF-8, or code page 437 with --cp437)
//                                          to a book text file in code page 437
//   quillpress decode [--force] QLY...     book text files (or the books of a directory) to
//                                          plain text on standard output, one after the other;
//                                          a file that is no book file only with --force
//
// A book is written to a temporary file beside it and renamed into place, so a failed run never
// leaves half a book, and an existing book stays as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "books/book_file.h"
#include "books/book_table.h"
#include "books/line_decoding.h"
#include "pc/bios/cp437.h"
#include "pc/core/program.h"
#include "tools/text_lines.h"

namespace tools {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Fail(const std::string& message) {
  std::fprintf(stderr, "quillpress: %s\n", message.c_str());
  return kFailed;
}

std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Closes a file that failed, keeping the error that made it fail.
std::nullopt_t CloseFailed(int fd, int error) {
  close(fd);
  errno = error;
  return std::nullopt;
}

// The whole file, or nothing with errno set.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  struct stat info;
  if (fstat(fd, &info) != 0) return CloseFailed(fd, errno);
  if (S_ISDIR(info.st_mode)) return CloseFailed(fd, EISDIR);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return CloseFailed(fd, errno);
    if (got == 0) break;
    bytes.append(buffer, size_t(got));
  }
  close(fd);
  return bytes;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      errno = EIO;
      return false;
    }
    done += size_t(put);
  }
  return true;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes the file through a temporary file in its directory; nothing is left behind on failure.
std::optional<std::string> WriteFileInPlace(const std::string& path, const std::string& bytes) {
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return ErrnoText("cannot create", path);
  bool done = fchmod(fd, NewFileMode()) == 0 && WriteAll(fd, bytes);
  done = close(fd) == 0 && done;
  done = done && rename(temporary.c_str(), path.c_str()) == 0;
  if (done) return std::nullopt;
  std::string error = ErrnoText("cannot write", path);
  unlink(temporary.c_str());
  return error;
}

std::string EncodeText(std::string_view text) {
  std::string book;
  for (const std::string& line : BookLines(text, door::kMaxBookLine)) {
    door::BookRecord record = door::BookLineRecord(kit::Text(line));
    book.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return book;
}

// Each record's line decoded straight into the text, as BookRecordLine gives it.
void DecodeBook(std::string_view book, std::string& text) {
  const int32_t count = door::BookRecordCount(int64_t(book.size()));
  text.reserve(text.size() + size_t(count) * door::kBookRecordSize);
  for (int32_t r = 0; r < count; ++r) {
    const auto* record =
        reinterpret_cast<const uint8_t*>(book.data()) + size_t(r) * door::kBookRecordSize;
    const size_t n = std::min<size_t>(record[0], door::kMaxBookLine);
    const size_t at = text.size();
    text.resize(at + n + 1);
    door::DecodeBookBytes(record + 1, n, reinterpret_cast<uint8_t*>(text.data() + at));
    text[at + n] = '\n';
  }
}

bool HasBookExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = char(std::tolower(uint8_t(c)));
  return extension == ".qly";
}

// The book files of a directory: the 66 books in the Bible's order, then any others by name.
std::vector<std::string> BooksIn(const std::string& directory, std::error_code& error) {
  std::vector<std::pair<int, std::string>> books;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (!entry.is_regular_file() || !HasBookExtension(entry.path())) continue;
    std::string stem = entry.path().stem().string();
    for (char& c : stem) c = char(std::toupper(uint8_t(c)));
    const int number = door::FindBook(stem);
    books.emplace_back(number == 0 ? door::kBookCount + 1 : number, entry.path().string());
  }
  std::sort(books.begin(), books.end());
  std::vector<std::string> paths;
  for (auto& [number, path] : books) paths.push_back(std::move(path));
  return paths;
}

// UTF-8 text as code page 437, the characters the door sends; the error names the line of a
// character that has no code page 437 form, or of bytes that are not UTF-8.
std::optional<std::string> Utf8ToCp437(std::string_view text, std::string& cp437) {
  size_t line = 1;
  size_t i = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // a byte-order mark is no character
  while (i < text.size()) {
    const uint8_t lead = uint8_t(text[i]);
    if (lead == '\n' || (lead == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
    if (lead < 0x80) {
      cp437.push_back(char(lead));
      ++i;
      continue;
    }
    const int length = lead >= 0xF0 && lead <= 0xF4   ? 4
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                                                      : 0;
    char32_t code_point = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
    bool valid = length > 0 && i + size_t(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const uint8_t next = uint8_t(text[i + size_t(k)]);
      valid = (next & 0xC0) == 0x80;
      code_point = code_point << 6 | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || code_point < kSmallest[length] || code_point > 0x10FFFF) {
      return "line " + std::to_string(line) + ": not UTF-8 text (byte " + std::to_string(lead) +
             "); give --cp437 for a text already in code page 437";
    }
    const int ch = pc::UnicodeToCp437(code_point);
    if (ch < 0) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", unsigned(code_point));
      return "line " + std::to_string(line) + ": " + name + " (" +
             std::string(text.substr(i, size_t(length))) + ") has no code page 437 form";
    }
    cp437.push_back(char(ch));
    i += size_t(length);
  }
  return std::nullopt;
}

int Encode(const std::string& text_path, const std::string& book_path, bool cp437_input) {
  std::optional<std::string> text = ReadWholeFile(text_path);
  if (!text) return Fail(ErrnoText("cannot read", text_path));
  std::string cp437;
  if (cp437_input) {
    cp437.swap(*text);
  } else if (std::optional<std::string> error = Utf8ToCp437(*text, cp437)) {
    return Fail(text_path + ": " + *error);
  }
  if (std::optional<std::string> error = WriteFileInPlace(book_path, EncodeText(cp437))) {
    return Fail(*error);
  }
  return 0;
}

// Why a file is not a book file (its size, or a record's length byte); empty when it is one.
std::string NotABook(std::string_view book) {
  if (size_t extra = book.size() % door::kBookRecordSize; extra != 0) {
    return "its size, " + std::to_string(book.size()) + " bytes, is not a multiple of " +
           std::to_string(door::kBookRecordSize);
  }
  for (size_t at = 0; at < book.size(); at += door::kBookRecordSize) {
    if (const uint8_t length = uint8_t(book[at]); length > door::kMaxBookLine) {
      return "record " + std::to_string(at / door::kBookRecordSize + 1) + " gives a length of " +
             std::to_string(length) + ", above " + std::to_string(door::kMaxBookLine);
    }
  }
  return "";
}

int DecodeOne(const std::string& book_path, std::string& text, bool force) {
  std::optional<std::string> book = ReadWholeFile(book_path);
  if (!book) return Fail(ErrnoText("cannot read", book_path));
  if (const std::string why = NotABook(*book); !why.empty() && !force) {
    return Fail(book_path + ": not a book file: " + why + " (give --force to decode it anyway)");
  }
  DecodeBook(*book, text);
  if (size_t extra = book->size() % door::kBookRecordSize; extra != 0) {
    std::fprintf(stderr, "quillpress: %s: %zu bytes after the last record are no record\n",
                 book_path.c_str(), extra);
  }
  return 0;
}

// The books in the order given, a directory's books in the Bible's order; a book that cannot
// be read is reported and the others are still printed.
int Decode(const std::vector<std::string>& paths, bool force) {
  int status = 0;
  std::string text;
  for (const std::string& path : paths) {
    std::vector<std::string> books{path};
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      books = BooksIn(path, error);
      if (error) {
        status = Fail("cannot read the directory " + path + ": " + error.message());
        continue;
      }
      if (books.empty()) {
        status = Fail("no book files (*.qly) in " + path);
        continue;
      }
    }
    for (const std::string& book : books) {
      if (DecodeOne(book, text, force) != 0) status = kFailed;
      // Written book by book, so that a long run shows its text as it goes.
      if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        return Fail(std::string("cannot write the text: ") + std::strerror(errno));
      }
      text.clear();
    }
  }
  if (std::fflush(stdout) != 0) {
    return Fail(std::string("cannot write the text: ") + std::strerror(errno));
  }
  return status;
}

constexpr const char* kUsageLine =
    "usage: quillpress encode [--cp437] TEXT QLY | quillpress decode [--force] QLY|DIRECTORY...\n";

int Usage() {
  std::fputs(kUsageLine, stderr);
  return kUsage;
}

// What --help shows after the usage line.
constexpr const char* kHelpBody =
    "\n"
    "Makes the door's book text files (80-byte records of scrambled lines) from plain text,\n"
    "and shows them as plain text again.\n"
    "\n"
    "  encode TEXT QLY   TEXT, UTF-8, one line of the book a line, to the book file QLY,\n"
    "                    stored in code page 437; --cp437: TEXT is in code page 437 already\n"
    "  decode QLY...     the book files as text on standard output, one after the other; a\n"
    "                    directory stands for its books, in the Bible's order; a file that\n"
    "                    is not a book file is refused unless --force is given\n"
    "\n"
    "Exit codes: 0 done, 1 a file could not be read or written, 2 a wrong command line.\n"
    "See quillpress(1).\n";

}  // namespace
}  // namespace tools

int main(int argc, char** argv) {
  const std::string help = std::string(tools::kUsageLine) + tools::kHelpBody;
  if (pc::AnsweredHelpOrVersion(argc, argv, "quillpress", help.c_str())) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "encode") {
    const bool cp437 = args.size() > 1 && args[1] == "--cp437";
    if (args.size() == (cp437 ? 4u : 3u)) {
      return tools::Encode(args[cp437 ? 2 : 1], args[cp437 ? 3 : 2], cp437);
    }
  }
  if (!args.empty() && args[0] == "decode") {
    const bool force = args.size() > 1 && args[1] == "--force";
    if (args.size() >= (force ? 3u : 2u)) {
      return tools::Decode(std::vector<std::string>(args.begin() + (force ? 2 : 1), args.end()),
                           force);
    }
  }
  return tools::Usage();
}
