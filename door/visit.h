// The door's entry and the frame of one caller's visit.
#pragma once

namespace door {

// The program body: checks the parameter, reads DOOR.SYS, runs the visit. Returns the exit code.
int DoorMain();
// The visit: serial line, opening log lines, the screen-reader question, the book-set menu,
// the closing log line.
void RunVisit();
// Clears the screen and shows the door's two-line title; also the kit's page hook.
void ShowBanner();

}  // namespace door
