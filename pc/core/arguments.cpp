#include "pc/core/arguments.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace pc {

namespace {
std::vector<std::string> arguments;
std::string program_file;
}  // namespace

int ParamCount() {
  return arguments.empty() ? 0 : int(arguments.size()) - 1;
}

std::string ParamStr(int index) {
  if (index < 0 || index >= int(arguments.size())) return {};
  return arguments[index];
}

void SetArguments(int argc, char** argv) {
  arguments.assign(argv, argv + argc);
}

void NoteProgramFile() {
  std::vector<char> path(PATH_MAX);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  program_file = length > 0 && size_t(length) < path.size()
                     ? std::string(path.data(), size_t(length))
                     : std::string();
}

const std::string& ProgramFile() {
  return program_file;
}

void ResetArguments() {
  arguments.clear();
  program_file.clear();
}

}  // namespace pc
