// Giving the processor back while the program waits for input, as a PC halts until its next
// interrupt: the wait ends at once when a key, a byte on a line or a signal arrives.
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

// Runs the before-wait hooks, then, unless one of them found input waiting, sleeps until a
// watched descriptor has input (or hangs up), WakeWaiter is called, or the timeout passes.
void WaitForInput(int timeout_ms);

// Ends a wait that is under way, or the next one. Async-signal-safe; callable from any thread.
void WakeWaiter();

// No descriptors watched, no hooks, no wake pending. The wake pipe itself stays, one per process.
void ResetWait();

}  // namespace pc
