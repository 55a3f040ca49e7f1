#include "kit/session/blind_question.h"

#include "kit/session/keys.h"
#include "kit/session/output.h"
#include "kit/session/state.h"

namespace kit {

void AskBlind() {
  // The clear-screen code goes to everyone; only the colour is filtered.
  SendLine(Text("\x1b[2J") + ColorCode("\x1b[1m\x1b[37;40m") +
           "The next question is important that it be answered correctly.  This");
  SendLine("question is needed to determine if your computer will be able to use this");
  SendLine("software without sending ANSI codes.  Answering YES to this question");
  SendLine("will cause this software to operate in a maner suitable to screen readers.");
  const Text answer =
      PromptInput(Text("\r\n") + ColorCode("\x1b[0m") + "Are you blind (Y/N)? ", false, "YN", 1);
  blind_mode = answer == Text("Y");
}

}  // namespace kit
