#include "door/caller_name.h"

#include "kit/session/colours.h"
#include "kit/session/keys.h"
#include "kit/session/output.h"
#include "kit/session/state.h"

namespace door {

using kit::Text;

bool ask_caller_name = false;

namespace {

// Letters, digits and the few marks of real names; nothing that means anything to a terminal,
// a shell or a file name, and the reading places keep names in capitals anyway.
constexpr const char* kNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 '-.";

bool LetterOrDigit(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

Text TidyCallerName(const Text& answer) {
  Text name;
  int letters = 0;
  for (size_t i = 0; i < answer.size(); ++i) {
    const uint8_t c = answer[i];
    if (c == ' ' && (name.empty() || name[name.size() - 1] == ' ')) continue;
    name.push_back(c);
    if (LetterOrDigit(c)) ++letters;
  }
  while (!name.empty() && name[name.size() - 1] == ' ') name.pop_back();
  return letters >= kShortestCallerName ? name : Text();
}

void AskCallerName() {
  kit::SendLine(Text(kit::kClearScreen) + kit::ColorCode(kit::kBrightWhite) +
                "Welcome. Your name keeps your place in every book for your next visit.");
  kit::SendLine(Text("Up to ") + kit::NumberText(kLongestCallerName) +
                " letters, digits, blanks and ' - . are taken." +
                kit::ColorCode(kit::kResetColour));
  while (!kit::SessionOver()) {
    const Text name = TidyCallerName(
        kit::PromptInput(Text("\r\n") + kNameQuestion, false, kNameCharacters, kLongestCallerName));
    // Half a name from a caller who hung up is nobody's.
    if (kit::SessionOver()) return;
    if (!name.empty()) {
      kit::user_name = name;
      return;
    }
    kit::SendLine(Text("A name needs at least ") + kit::NumberText(kShortestCallerName) +
                  " letters or digits.");
  }
}

void ResetCallerName() {
  ask_caller_name = false;
}

}  // namespace door
