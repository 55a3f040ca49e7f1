// The program's arguments, as DOS hands them over.
#pragma once

#include <string>

namespace pc {

// ParamStr(0) is the program's own path; ParamCount the arguments after it.
int ParamCount();
std::string ParamStr(int index);
void SetArguments(int argc, char** argv);
// The program's own file as the system knows it, whatever parameter 0 says (a bare name that
// is on no PATH, a name the starter made up): noted from /proc/self/exe when the program
// starts. Empty before, or without /proc; parameter 0 then stands for it.
void NoteProgramFile();
const std::string& ProgramFile();
// No arguments and no program file, as before the program started.
void ResetArguments();

}  // namespace pc
