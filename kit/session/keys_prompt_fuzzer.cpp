// A caller may type anything at prompts: key sequences cut short or unknown, DEL and Backspace,
// Ctrl-R for the zoom view, bytes of every value. At every prompt the answer holds only the allowed
// characters, never more than the prompt takes; and when the caller has sent everything and
// hung up, the prompts end.
#include <cstddef>
#include <cstdint>

#include "kit/session/keys.h"
#include "kit/session/state.h"
#include "tests/support/fuzz_check.h"
#include "tests/support/session_machine.h"

namespace {

// The test driver, whose caller hangs up once everything it sent has been read.
void HangingUpFossil(pc::Registers& registers) {
  kit::testing::FakeFossilRoutine(registers);
  if (kit::testing::fake_fossil.input.empty()) kit::testing::fake_fossil.carrier = false;
}

constexpr const char* kAllowed[] = {"YN", "0123456789", "FBRQ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  kit::testing::BootSessionMachine();
  kit::comm_port = 1;
  kit::testing::ConnectCaller();
  kit::SetDoorMode(true);
  pc::SetVector(0x14, pc::RegisterRoutine(HangingUpFossil));
  // The first byte chooses the prompt: its allowed characters, its length, masked or not.
  const kit::Text allowed = kAllowed[data[0] % 4];
  const uint8_t max_len = uint8_t(data[0] / 4 % 8 + 1);
  const bool masked = (data[0] & 0x80) != 0;
  for (size_t i = 1; i < size; ++i) kit::testing::fake_fossil.input.push_back(data[i]);

  // Each answer takes at least its Enter, so there are never more answers than bytes.
  size_t answers = 0;
  while (!kit::SessionOver()) {
    FUZZ_CHECK(answers++ < size);
    const kit::Text answer = kit::PromptInput("? ", masked, allowed, max_len);
    FUZZ_CHECK(answer.size() <= max_len);
    for (size_t i = 0; i < answer.size(); ++i) {
      FUZZ_CHECK(allowed.view().find(char(answer[i])) != std::string_view::npos);
    }
  }
  return 0;
}
