// The sysop's zoom view, opened by Ctrl-R at any prompt: 10 columns by 3 rows of the screen as it
// was, each character drawn as an 8 x 8 block letter, moved over the frozen screen with letter
// keys and, while a caller is connected, sent to the caller too; and the screen sending that
// turns the local screen into ANSI colour codes and characters for the caller.
#pragma once

namespace kit {

// Runs until "E" (the viewer: ESC) or the end of the session; GetKey sets in_zoom before the
// call and the view clears it at the end.
void ZoomView();
// Sends the local screen to the caller: rows 1 to 23 (on 25 rows) and columns 1 to 79, every
// character behind its intensity and colour code.
void SendScreen();

}  // namespace kit
