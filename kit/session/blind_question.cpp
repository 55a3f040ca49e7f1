/*
 * Sends the explanation and a one-letter prompt through the session's output, then stores the
 * answer in blind_mode. The question's own colours therefore depend on the value blind_mode had
 * before the answer.
 */
#include "kit/session/blind_question.h"

#include "kit/session/colours.h"
#include "kit/session/keys.h"
#include "kit/session/output.h"
#include "kit/session/state.h"

namespace kit {

void AskBlind() {
  // The clear-screen code goes to everyone; only the colour is filtered.
  SendLine(Text(kClearScreen) + ColorCode(kBrightWhite) +
           "The next question is important that it be answered correctly.  This");
  SendLine("question is needed to determine if your computer will be able to use this");
  SendLine("software without sending ANSI codes.  Answering YES to this question");
  SendLine("will cause this software to operate in a maner suitable to screen readers.");
  const Text answer =
      PromptInput(Text("\r\n") + ColorCode(kResetColour) + "Are you blind (Y/N)? ", false, "YN", 1);
  // Assigned for every answer, so N or Enter alone also clears an earlier true.
  blind_mode = answer == Text("Y");
}

}  // namespace kit
