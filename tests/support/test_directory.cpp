/*
 * Keeps a uniquely named directory for as long as its object lives and resolves the names given to
 * the file methods against it. The derived class also makes it the process's current directory,
 * and relies on construction and destruction order to enter it after it exists and leave it before
 * it is deleted.
 */
#include "tests/support/test_directory.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tests {

namespace fs = std::filesystem;

TestDirectory::TestDirectory() {
  char pattern[] = "/tmp/quill-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
  if (mkdtemp(pattern) == nullptr) std::abort();
  path_ = pattern;
}

TestDirectory::~TestDirectory() {
  std::error_code ignored;
  // A test may have taken the write permission away to see a failure.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // A directory is reported before it is entered, so adding the permission here lets the next
    // increment open it.
    if (it->is_directory(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void TestDirectory::Write(const std::string& name, const std::string& bytes) const {
  fs::create_directories(fs::path(PathOf(name)).parent_path());
  std::ofstream(PathOf(name), std::ios::binary) << bytes;
}

std::string TestDirectory::Read(const std::string& name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TestDirectory::Exists(const std::string& name) const {
  return fs::exists(PathOf(name));
}

std::vector<std::string> TestDirectory::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string TestDirectory::DosForm(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

CurrentDirectory::CurrentDirectory() : previous_(fs::current_path()) {
  fs::current_path(path());
}

CurrentDirectory::~CurrentDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace tests
