// The screen-reader question asked at the start of every visit.
#pragma once

namespace kit {

// Explains the question and sets blind_mode when the caller answers "Y".
void AskBlind();

}  // namespace kit
