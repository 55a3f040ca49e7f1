// A door laid out as a sysop installs it, in a temporary directory: the program, its books and
// display files side by side, and node directories each holding a caller's DOOR.SYS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_directory.h"

namespace tests {

// The lines of a DOOR.SYS that the door reads; the rest are filled as a BBS writes them.
struct DoorSys {
  std::string port = "COM0:";
  int rate = 19200;
  std::string name = "Test Caller";
  std::string location = "Testville";
  int security = 10;
  int minutes = 60;
  std::string graphics = "GR";

  std::string FileText() const;  // 20 lines and more, CR LF ended
};

class DoorFixture {
 public:
  DoorFixture();  // a new, empty temporary directory, removed with everything in it at the end
  DoorFixture(const DoorFixture&) = delete;
  DoorFixture& operator=(const DoorFixture&) = delete;

  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Copies a program of this build (quillery, quillview) into the directory; returns its path.
  std::string InstallProgram(const std::string& name);
  // Copies the sample display files qly1..qly3 of this build into the directory.
  void InstallDisplayFiles();
  // Makes ABBREVIATION.qly in the directory from the lines, with the built quillpress.
  bool MakeBook(const std::string& abbreviation, const std::vector<std::string>& lines);
  // Makes a node directory with the DOOR.SYS; returns its path.
  std::string MakeNode(const std::string& name, const DoorSys& door_sys);

 private:
  TestDirectory directory_;
  std::string dir_;
};

// "Line 000", "Line 001", ...: a book whose every line tells where it stands.
std::vector<std::string> NumberedLines(int count);

// The viewer's 46-byte bookmark record: the name, a flag byte, then the position least
// significant byte first.
std::string BookmarkBytes(int32_t position, uint8_t flag = 0,
                          const std::string& name = "ORRINVALE");

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace tests
