// For the session tests that touch files: a fresh directory of their own, removed with all it
// holds at the end, and its names in the DOS form the kit uses.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kit::testing {

class TestDirectory {
 public:
  TestDirectory() {
    char pattern[] = "/tmp/quill-session-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TestDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  // The POSIX path of the directory, or of a name inside it.
  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  // The same in DOS form: backslashes, no trailing one.
  std::string Dos() const { return DosForm(path_); }
  std::string DosOf(const std::string& name) const { return DosForm(PathOf(name)); }

  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(PathOf(name)).parent_path());
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

  static std::string DosForm(std::string path) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }

 private:
  std::string path_;
};

}  // namespace kit::testing
