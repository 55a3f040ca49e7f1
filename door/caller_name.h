// The caller's name, asked on the line where no BBS names its callers: a standalone front
// (quillery-visit behind socat, systemd, xinetd or the web bridge) writes one DOOR.SYS name for
// everyone, so each person gives their own, and resumes their own books under it.
#pragma once

#include "kit/base/text.h"

namespace door {

// Set by the program's --ask-name option: the visit begins with the name question.
extern bool ask_caller_name;

// The question's words, the same on every line; the web page knows its callers' answer by them.
inline constexpr const char* kNameQuestion = "Your name, to keep your places: ";
inline constexpr uint8_t kLongestCallerName = 30;
inline constexpr uint8_t kShortestCallerName = 2;

// The caller's answer tidied (blanks at the ends dropped, runs of blanks made one), or an empty
// text when it is not a name: fewer than kShortestCallerName letters or digits.
kit::Text TidyCallerName(const kit::Text& answer);

// Asks until the caller gives a name, or the session ends; the name becomes user_name.
void AskCallerName();

void ResetCallerName();

}  // namespace door
