// Keys, prompts and the end of the session: input is polled, never awaited.
#pragma once

#include <cstdint>

#include "kit/base/text.h"

namespace kit {

// The key GetKey returned last was the second byte of a two-byte key: a local key whose first
// byte is 0 (the second its scan code), or a caller's key that came with ESC.
extern bool ext_key;

// One poll of the local keyboard and, for a remote caller, the line; 0 means no key.
uint8_t GetKey();
// Shows the prompt and collects an upper-case answer of at most max_len allowed characters.
Text PromptInput(const Text& prompt, bool masked, const Text& allowed, uint8_t max_len);
// The pause prompt: waits for the space bar or the end of the session.
void PressSpace();
// True when the session must end: the caller is gone, the time is up, or the process was told
// to end.
bool SessionOver();

// Forgets the second half of an extended local key read only in part, and the start of a
// caller's key sequence.
void ResetKeys();

}  // namespace kit
