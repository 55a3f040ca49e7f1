// The sysop's terminal: video memory shown on a real terminal with ncurses, and its keys fed
// to the keyboard BIOS as a PC keyboard gives them.
#pragma once

namespace pc {

// Decides, from QUILL_CONSOLE and the process's terminals, where the local screen is shown:
// on the process's own terminal when standard input and output are one, on the device that
// QUILL_CONSOLE names, or nowhere. The terminal itself is taken over only by the first
// RefreshTerminal, so that a program that ends at once never touches it; it is given back
// on every way out, a crash included.
void StartTerminal();
// Brings the terminal up to date with video memory, touching only the cells that changed; at
// most about every 10 ms unless forced. Also done whenever the program looks at the keyboard
// and before it gives the processor back.
void RefreshTerminal(bool force);
// The caller's line now runs over standard input and output: never show the local screen
// there (and give that terminal back if it was shown there). A device named by QUILL_CONSOLE
// goes on showing it.
void ReleaseStandardStreamsToLine();
// Whether the local screen is shown on a terminal whose keys reach the keyboard; the terminal is
// taken over now if it was not yet. False for a program that runs headless: no terminal, one
// that cannot place its cursor (TERM=dumb), or QUILL_CONSOLE=none.
bool TerminalShown();
// Gives the terminal back if it is shown and forgets where the screen goes, as before
// StartTerminal.
void ResetTerminal();

}  // namespace pc
