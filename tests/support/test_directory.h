// A fresh directory of the test's own under /tmp, removed with all it holds at the end, and its
// names in the DOS form the kit uses. The one temporary-directory fixture of every test binary
// and benchmark.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tests {

class TestDirectory {
 public:
  TestDirectory();   // aborts when no directory can be made: no test could run
  ~TestDirectory();  // removed with what it holds, unwritable subdirectories too
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  // The POSIX path of the directory, or of a name inside it.
  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  // The same in DOS form: backslashes, no trailing one.
  std::string Dos() const { return DosForm(path_); }
  std::string DosOf(const std::string& name) const { return DosForm(PathOf(name)); }

  // Writes the bytes to the name, making the directories on its way.
  void Write(const std::string& name, const std::string& bytes) const;
  // The whole file; empty when it cannot be read.
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The names of the directory's entries, in no particular order.
  std::vector<std::string> Entries() const;

  static std::string DosForm(std::string path);

 private:
  std::string path_;
};

// A test directory that is the current one while it lives; the one before comes back.
class CurrentDirectory : public TestDirectory {
 public:
  CurrentDirectory();
  ~CurrentDirectory();

 private:
  std::filesystem::path previous_;
};

}  // namespace tests
