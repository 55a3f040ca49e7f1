#include "pc/core/arguments.h"

#include <vector>

namespace pc {

namespace {
std::vector<std::string> arguments;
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

void ResetArguments() {
  arguments.clear();
}

}  // namespace pc
