// Problems found at start (a setting that means nothing, a line or directory that will not
// open, files missing beside the program), told to the sysop in one line each that names the
// path, device or setting. The program goes on as it would have without the message.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// Reports a problem. Lines are held until the program says where its log is (or until it
// ends), since only then is it known whether standard error is the caller's line.
void Diagnose(std::string_view line);

// The program's log, for the lines while standard error carries the caller's line, which must
// not see them. port is the serial port (1 to 4) of the visit, 0 for none. Lines held until
// now go out at once: to the log, or to standard error as "program: line", except while
// standard error is a terminal, where the local screen may be drawn: there they wait until the
// terminal has been given back at the end.
using DiagnosticLog = void (*)(std::string_view line);
void SetDiagnosticLog(DiagnosticLog log, int port);

// Whether standard error is the same open file as the line behind the port (1 to 4).
bool StandardErrorCarriesLine(int port);

// Prints the lines still held to standard error; Halt calls it once the terminal is back.
void PrintHeldDiagnostics();

// What keeps the program from writing files in a directory (DOS or POSIX form): "" when
// nothing does, else the reason ("no such directory", "Permission denied", ...).
std::string DirectoryWriteProblem(std::string_view path);
// The system's reason for the last failed call, as strerror gives it.
std::string SystemReason(int error);

void ResetDiagnostics();

}  // namespace pc
