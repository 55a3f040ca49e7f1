// The door information file the BBS leaves for us: DOOR.SYS, one value a line.
#pragma once

namespace kit {

// Reads the caller's fields from door_directory\door.sys, then switches on the status line and
// door mode and puts the tick handler in place. When the file cannot be opened, comm_port
// becomes 255 and nothing else changes.
void ReadDoorInfo();

}  // namespace kit
