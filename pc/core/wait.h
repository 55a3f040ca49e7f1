// Giving the processor back while the program waits, as a PC halts until its next interrupt:
// a wait for input ends at once when a key, a byte on a line or a signal arrives. While the
// program waits, the drivers' lines take the output still held for them, and when a wait ends
// the timer ticks that fell due meanwhile are raised (see pc/core/timer.h).
#pragma once

namespace pc {

// Input sources the wait watches (the sysop's terminal, the lines of the serial driver).
void AddWaitDescriptor(int fd);
void RemoveWaitDescriptor(int fd);

// Work to do before the processor is given back: bring the local screen up to date, take in
// keys already typed. A hook that finds input waiting returns true, and the wait then ends at
// once: the input it took in will not make a descriptor readable again.
using WaitHook = bool (*)();
void AddBeforeWaitHook(WaitHook hook);

// Descriptors that still hold back output a driver has for them; the wait wakes when one of
// them can take more.
struct HeldOutput {
  static constexpr int kMax = 8;
  int fds[kMax];
  int count = 0;
  void Add(int fd) {
    if (count < kMax) fds[count++] = fd;
  }
};
// A driver's output, given to its lines without blocking whenever the program waits; the hook
// adds the descriptors that did not take all of it.
using OutputHook = void (*)(HeldOutput& held);
void AddOutputHook(OutputHook hook);

// Runs the before-wait hooks, then, unless one of them found input waiting, sleeps until a
// watched descriptor has input (or hangs up), WakeWaiter is called, or the timeout passes (as
// the timer bounds it: see TickBoundedTimeout). Held output goes out meanwhile.
void WaitForInput(int timeout_ms);

// Gives the processor back for a while whatever arrives: a deliberate pause. Held output goes
// out meanwhile and ticks are raised at least once a second; a wake-up is kept for the next wait.
void SleepFor(int milliseconds);

// Ends a wait that is under way, or the next one. Async-signal-safe.
void WakeWaiter();

// No descriptors watched, no hooks of either kind, no wake pending. The wake pipe itself
// stays, one per process.
void ResetWait();

}  // namespace pc
