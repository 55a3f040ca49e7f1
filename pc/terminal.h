// The sysop's terminal: video memory shown on a real terminal with ncurses, and its keys fed
// to the keyboard BIOS as a PC keyboard gives them.
#pragma once

namespace pc {

// Decides, from QUILL_CONSOLE and the process's terminals, where the local screen is shown;
// the terminal itself is taken over only when the screen is first brought up to date.
void StartTerminal();
// Brings the terminal up to date with video memory; at most about every 10 ms unless forced.
void RefreshTerminal(bool force);
// The caller's line now runs over standard input and output: never show the local screen there.
void ReleaseStandardStreamsToLine();

}  // namespace pc
