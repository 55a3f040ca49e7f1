// The program's arguments, as DOS hands them over.
#pragma once

#include <string>

namespace pc {

// ParamStr(0) is the program's own path; ParamCount the arguments after it.
int ParamCount();
std::string ParamStr(int index);
void SetArguments(int argc, char** argv);
// No arguments, as before the program started.
void ResetArguments();

}  // namespace pc
