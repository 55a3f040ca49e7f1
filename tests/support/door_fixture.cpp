/*
 * Builds the files of an installed door in a temporary directory: copies of built programs and
 * display files, books encoded from text, and node directories with a DOOR.SYS. The fixture's
 * methods place their files through Path, under the one directory the fixture owns. Books are made
 * by running the built quillpress as a child process, so they come from the real encoder. The free
 * functions make numbered lines and bookmark records and read or write whole files, for setting up
 * a test and checking its result.
 */
#include "tests/support/door_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/pty_process.h"

namespace tests {

namespace fs = std::filesystem;

std::string DoorSys::FileText() const {
  std::vector<std::string> lines = {port,
                                    "0",
                                    "8",
                                    "1",
                                    std::to_string(rate),
                                    "Y",
                                    "Y",
                                    "Y",
                                    "Y",
                                    name,
                                    location,
                                    "000-000-0000",
                                    "000-000-0000",
                                    "",
                                    std::to_string(security),
                                    "1",
                                    "12-20-26",
                                    std::to_string(minutes * 60),
                                    std::to_string(minutes),
                                    graphics,
                                    "24",
                                    "Y"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The directory object is declared before dir_ in the class, so its path exists by the time it is
// copied here.
DoorFixture::DoorFixture() : dir_(directory_.path()) {}

std::string DoorFixture::InstallProgram(const std::string& name) {
  std::string target = Path(name);
  fs::copy_file(BinaryPath(name), target, fs::copy_options::overwrite_existing);
  chmod(target.c_str(), 0755);
  return target;
}

void DoorFixture::InstallDisplayFiles() {
  for (const char* base : {"qly1", "qly2", "qly3"}) {
    for (const char* extension : {".kmz", ".asc"}) {
      std::string name = std::string(base) + extension;
      fs::copy_file(BinaryPath(name), Path(name), fs::copy_options::overwrite_existing);
    }
  }
}

bool DoorFixture::MakeBook(const std::string& abbreviation, const std::vector<std::string>& lines) {
  std::string text_path = Path(abbreviation + ".txt");
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  WriteWholeFile(text_path, text);
  pid_t child = fork();
  if (child == 0) {
    std::string quillpress = BinaryPath("quillpress");
    std::string book = Path(abbreviation + ".qly");
    // Arguments are passed directly, without a shell, so spaces in the paths need no quoting. If
    // the exec fails, the child ends with 127 and MakeBook returns false.
    execl(quillpress.c_str(), "quillpress", "encode", text_path.c_str(), book.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The text is an intermediate file and is removed whether or not the encoding succeeded.
  std::remove(text_path.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string DoorFixture::MakeNode(const std::string& name, const DoorSys& door_sys) {
  std::string node = Path(name);
  fs::create_directories(node);
  WriteWholeFile(node + "/DOOR.SYS", door_sys.FileText());
  return node;
}

std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  char line[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "Line %03d", i);
    lines.emplace_back(line);
  }
  return lines;
}

std::string ReadWholeFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string BookmarkBytes(int32_t position, uint8_t flag, const std::string& name) {
  // Byte 0 holds the name's length, the name starts at byte 1, the flag is byte 41 and the
  // position fills bytes 42 to 45. A name must therefore be at most 40 bytes long. Position 300
  // (hex 12C) is stored as 2C 01 00 00.
  std::string bytes(46, '\0');
  bytes[0] = char(name.size());
  bytes.replace(1, name.size(), name);
  bytes[41] = char(flag);
  for (int i = 0; i < 4; ++i) bytes[42 + i] = char(uint32_t(position) >> (8 * i));
  return bytes;
}

}  // namespace tests
