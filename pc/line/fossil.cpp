#include "pc/line/fossil.h"

#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>

#include "pc/core/clock.h"
#include "pc/core/diagnostics.h"
#include "pc/core/program.h"
#include "pc/core/settings.h"
#include "pc/core/timer.h"
#include "pc/core/wait.h"
#include "pc/line/line.h"

namespace pc {

namespace {

// How long closing a port waits for the caller to take what is still buffered.
constexpr int kDrainTimeoutMs = 3000;
// How long a wait for room in a full transmit buffer lasts before carrier is looked at again.
constexpr int kRoomPollMs = 50;
// How long a receive that waits sleeps between looks at the line.
constexpr int kReceivePollMs = 100;
// Output past this is a burst: more than a key's echo or a prompt's answer.
constexpr size_t kBurstBytes = 256;
// How often a waiting program looks at a carrier that only shows when asked: a little over a
// second (18 ticks would be 0.99 s, a wake-up a second and a bit more).
constexpr int64_t kCarrierLookTicks = 19;
// How long the line stays quiet after a burst before the memory the burst took is given back:
// one whole tick at least. A caller paging on at once finds it still there; one who reads the
// page leaves a node that holds none of it.
constexpr int64_t kQuietTicksBeforeGivingBack = 2;

// Everything here belongs to the program's one thread: the driver writes to its line only
// when the program calls it or waits, never behind its back.
struct Port {
  std::unique_ptr<Line> line;  // null while the port is closed

  std::string received;
  size_t received_head = 0;
  bool input_ended = false;

  // The transmit buffer, the driver's bytes not yet given to the line's codecs, is the port's
  // window (fossil_internal::transmit_windows): a byte goes in with a store and a count, the
  // cost of every character sent.
  // Bytes in the line's own form (protocol answers, encoded output) the line has not taken.
  std::string wire;
  size_t wire_head = 0;
  bool output_failed = false;  // the line no longer takes output
  // The most the transmit buffer has held since its pages were last given back.
  size_t transmit_touched = 0;
  // The tick of the last output given to the line.
  int64_t last_output_tick = 0;
  // A look found the line with nothing more to read, in this tick, and the program has not
  // waited since (see LineLookedAtEmpty).
  bool found_empty = false;
  int64_t found_empty_tick = 0;
};

Port ports[kFossilPorts];
// Each port's buffer is a mapping of its own, made when the port first opens and kept: its pages
// cost nothing until the port sends, and it lies apart from the ports and the machine's other
// variables, which then share fewer pages of every node.
uint8_t* transmit_buffers[kFossilPorts] = {};

uint8_t* TransmitBuffer(int index) {
  if (transmit_buffers[index] == nullptr) {
    void* buffer = mmap(nullptr, kTransmitBufferSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED) return nullptr;
    transmit_buffers[index] = static_cast<uint8_t*>(buffer);
  }
  return transmit_buffers[index];
}

fossil_internal::TransmitWindow& WindowOf(const Port& port) {
  return fossil_internal::transmit_windows[&port - ports];
}

size_t Transmitting(const Port& port) {
  return WindowOf(port).count;
}

size_t Waiting(const Port& port) {
  return port.received.size() - port.received_head;
}

size_t WireHeld(const Port& port) {
  return port.wire.size() - port.wire_head;
}

// Bytes for the caller that have not reached the line yet.
size_t Held(const Port& port) {
  return Transmitting(port) + WireHeld(port);
}

// How far a byte sent may fill the transmit buffer without the driver's whole path: up to
// what the port holds in all; nothing while the port is closed or its line takes no output
// (the whole path swallows those bytes).
void UpdateTransmitLimit(Port& port) {
  const size_t wire = WireHeld(port);
  const bool open = port.line && !port.output_failed && wire < kTransmitBufferSize;
  WindowOf(port).limit = open ? uint32_t(kTransmitBufferSize - wire) : 0;
}

void FailOutput(Port& port) {
  port.output_failed = true;
  WindowOf(port).count = 0;
  port.wire.clear();
  port.wire_head = 0;
  UpdateTransmitLimit(port);
  WakeWaiter();  // a waiting program looks at the carrier again
}

// Gives the line as much of the held output as it takes now, without waiting.
void Drain(Port& port) {
  if (port.output_failed) return;
  fossil_internal::TransmitWindow& window = WindowOf(port);
  if (window.count > 0) {
    if (port.wire_head > 0) {
      port.wire.erase(0, port.wire_head);
      port.wire_head = 0;
    }
    port.transmit_touched = std::max<size_t>(port.transmit_touched, window.count);
    port.last_output_tick = TicksRaised();
    EncodeForCaller(*port.line,
                    std::string_view(reinterpret_cast<const char*>(window.buffer), window.count),
                    port.wire);
    window.count = 0;
  }
  LineTransport& transport = *port.line->transport;
  while (WireHeld(port) > 0) {
    LineIo io = transport.Write(reinterpret_cast<const uint8_t*>(port.wire.data()) + port.wire_head,
                                WireHeld(port));
    if (io.ended) {
      FailOutput(port);
      return;
    }
    if (io.bytes == 0) break;
    port.wire_head += io.bytes;
  }
  if (WireHeld(port) == 0) {
    port.wire.clear();
    port.wire_head = 0;
  }
  UpdateTransmitLimit(port);
}

// After a burst of output (a screen, a page) has gone, what making it grew goes the way of the
// transmit buffer's pages: the line's own bytes give their room back, and the heap the pages
// the burst's work left free (the texts of the screens and the page, a reading place looked
// up), which the allocator would otherwise keep for as long as the node waits.
void GiveBackMemory(Port& port) {
  if (WireHeld(port) == 0) {
    std::string().swap(port.wire);
    port.wire_head = 0;
  }
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// What a burst took is given back once the line has been quiet for a while; until then the
// wait wakes in time to give it back. Without the timer there is no while: it goes at once.
void GiveBackWhenQuiet(Port& port) {
  const int64_t due = port.last_output_tick + kQuietTicksBeforeGivingBack;
  if (TimerRunning() && TicksRaised() < due) {
    ClockMattersAt(due);
    return;
  }
  // Read as zeros when next touched; nothing in them is ever read before it is written.
  madvise(WindowOf(port).buffer, kTransmitBufferSize, MADV_DONTNEED);
  port.transmit_touched = 0;
  GiveBackMemory(port);
}

// Whether the line need not be read again: a look found it empty, the program has not waited
// since, and the clock has not ticked. A turn of the program's work (a key taken, its echo, the
// page it asks for) makes a dozen status requests, peeks and receives; reading the line for each
// of them, to find nothing, cost more than the key's own work. What arrives meanwhile ends
// the next wait at once and is read then, as a UART's FIFO holds a byte until its timeout; a
// program that polls without waiting sees it within a tick. Without the timer (a clock
// stepped by hand) every request looks.
bool LineLookedAtEmpty(const Port& port) {
  return port.found_empty && TimerRunning() && port.found_empty_tick == TicksRaised();
}

// The driver's part of every wait: its lines take what they can; the wait wakes for the rest,
// and in time to look at a carrier that only shows when asked. Whatever the wait brings, the
// next request reads the line again.
void DrainForWait(HeldOutput& held) {
  for (Port& port : ports) {
    port.found_empty = false;
    if (port.line && port.line->transport->CarrierOnlyWhenAsked()) {
      ClockMattersAt(TicksRaised() + kCarrierLookTicks);
    }
    if (!port.line) continue;
    if (Held(port) > 0) {
      Drain(port);
      if (Held(port) > 0) held.Add(port.line->transport->output_fd());
    }
    if (Transmitting(port) == 0 && port.transmit_touched > kBurstBytes) GiveBackWhenQuiet(port);
  }
}

void EndInput(Port& port) {
  port.input_ended = true;
  // A descriptor at its end is always ready; watching it would end every wait at once.
  RemoveWaitDescriptor(port.line->transport->input_fd());
  // The end may be found by a look just before the program waits: that wait must end at once
  // instead of sleeping out its timeout with the caller gone.
  WakeWaiter();
}

// Takes what the line has for the receive buffer, without waiting. It reads on until the line
// has nothing more, so that a hang-up right behind the last keys is seen with them.
void Fill(Port& port) {
  if (LineLookedAtEmpty(port)) return;
  if (port.received_head > 0) {
    port.received.erase(0, port.received_head);
    port.received_head = 0;
  }
  // Read in pieces of a quarter of the receive buffer: a whole buffer on the stack was the
  // deepest the stack of a waiting node went, a page more of its own memory.
  constexpr size_t kPiece = kReceiveBufferSize / 4;
  uint8_t buffer[kPiece];
  // Bounded: a caller who sends only negotiations never fills the buffer.
  for (int round = 0; round < 32 && !port.input_ended && Waiting(port) < kReceiveBufferSize;
       ++round) {
    LineIo io =
        port.line->transport->Read(buffer, std::min(kPiece, kReceiveBufferSize - Waiting(port)));
    if (io.bytes > 0) {
      DecodeFromCaller(*port.line,
                       std::string_view(reinterpret_cast<const char*>(buffer), io.bytes),
                       port.received, port.wire);
      if (port.output_failed) port.wire.clear();
      UpdateTransmitLimit(port);
    }
    if (io.ended) EndInput(port);
    if (io.bytes == 0) {
      port.found_empty = !io.ended;
      port.found_empty_tick = TicksRaised();
      break;
    }
  }
}

int TakeByte(Port& port) {
  if (Waiting(port) == 0) return -1;
  return uint8_t(port.received[port.received_head++]);
}

bool Carrier(Port& port) {
  // SIGHUP is the caller hanging up; SIGTERM and SIGINT end the visit the same way.
  return !port.input_ended && !port.output_failed && !TerminationRequested() &&
         port.line->transport->ModemCarrier();
}

// Waits up to timeout_ms for the line to take more output; true when it may.
bool WaitForRoom(Port& port, int timeout_ms) {
  pollfd room{port.line->transport->output_fd(), POLLOUT, 0};
  int result = poll(&room, 1, TickBoundedTimeout(timeout_ms));
  RaiseDueTicks();
  port.found_empty = false;  // a wait: the caller may have sent meanwhile
  return result > 0;
}

void ResetPort(Port& port) {
  port.received.clear();
  port.received_head = 0;
  port.input_ended = false;
  WindowOf(port).count = 0;
  port.wire.clear();
  port.wire_head = 0;
  port.output_failed = false;
  port.transmit_touched = 0;
  port.last_output_tick = 0;
  port.found_empty = false;
  UpdateTransmitLimit(port);
}

}  // namespace

namespace fossil_internal {
TransmitWindow transmit_windows[kFossilPorts];
uint32_t driver_cell = kNoDriverCell;
}  // namespace fossil_internal

void InstallFossilDriver() {
  CloseFossilPorts();
  fossil_internal::driver_cell = fossil_internal::kNoDriverCell;
  static bool steps_added = false;
  if (!steps_added) {
    steps_added = true;
    // Run in reverse: ports are closed (and drained) first; the crash-safe step then finds
    // nothing left, unless a crash left it the terminal and descriptor settings to give back.
    AddShutdownStep(RestoreAllDescriptorStates, true);
    AddShutdownStep(CloseFossilPorts, false);
  }
  bool any_line = false;
  for (const LineSetting& line : machine_settings().lines) {
    any_line = any_line || (line.kind != LineKind::kNone && line.error.empty());
  }
  if (any_line) {
    const FarPtr entry = RegisterRoutine(FossilRequest);
    SetVector(0x14, entry);
    fossil_internal::driver_cell = uint32_t{entry.segment} << 16 | entry.offset;
  }
}

void FossilRequest(Registers& registers) {
  if (registers.dx >= kFossilPorts) return;
  const int port = registers.dx;
  if (registers.ah() == 0x04) {  // initialise: opens the port's line
    if (FossilOpenPort(port)) {
      registers.ax = kFossilSignature;
      registers.set_bl(kFossilMaxFunction);
      registers.set_bh(kFossilRevision);
    }
    return;
  }
  if (!FossilPortOpen(port)) return;
  switch (registers.ah()) {
    case 0x00:  // set rate and format
      FossilSetParameters(port, registers.al());
      registers.ax = FossilStatus(port);
      break;
    case 0x01:  // transmit a byte, waiting for room
      FossilTransmitWait(port, registers.al());
      registers.ax = FossilStatus(port);
      break;
    case 0x02: {  // receive a byte, waiting for it; AH bit 7 when none can come
      int byte = FossilReceive(port);
      registers.ax = byte < 0 ? 0x8000 : uint16_t(byte);
      break;
    }
    case 0x03:  // request status
      registers.ax = FossilStatus(port);
      break;
    case 0x05:  // deinitialise
      FossilClosePort(port);
      break;
    case 0x08:  // flush output buffer: wait until it has gone out
      FossilFlushOutput(port);
      break;
    case 0x09:  // purge output buffer
      FossilPurgeOutputBuffer(port);
      break;
    case 0x0A:  // purge input buffer
      FossilPurgeInputBuffer(port);
      break;
    case 0x0B:  // transmit without waiting
      registers.ax = FossilTransmit(port, registers.al()) ? 1 : 0;
      break;
    case 0x0C: {  // non-destructive read-ahead
      int byte = FossilPeek(port);
      registers.ax = byte < 0 ? 0xFFFF : uint16_t(byte);
      break;
    }
    default:  // functions this driver lacks leave the registers as they were
      break;
  }
}

bool FossilOpenPort(int index) {
  Port& port = ports[index];
  if (port.line) return true;
  std::string why;
  const LineSetting& setting = machine_settings().lines[index];
  std::unique_ptr<Line> line = OpenLine(setting, &why);
  if (!line) {
    // The port then behaves as one without a driver; the sysop is told why, by the name of
    // the setting that named the line (a drop file's line is the port's own).
    const std::string name =
        setting.given() ? setting.named_by : "QUILL_COM" + std::to_string(index + 1);
    if (!why.empty()) Diagnose(name + ": " + why);
    return false;
  }
  uint8_t* buffer = TransmitBuffer(index);
  if (buffer == nullptr) {
    Diagnose("QUILL_COM" + std::to_string(index + 1) + ": no memory for the transmit buffer");
    return false;
  }
  ResetPort(port);
  WindowOf(port).buffer = buffer;
  port.line = std::move(line);
  StartLine(*port.line, port.wire);
  UpdateTransmitLimit(port);
  AddWaitDescriptor(port.line->transport->input_fd());
  AddOutputHook(DrainForWait);
  return true;
}

void FossilClosePort(int index) {
  Port& port = ports[index];
  if (!port.line) return;
  // A caller who has gone takes nothing more: waiting for the rest to go out would only keep
  // the BBS waiting for its line.
  if (Carrier(port)) FossilFlushOutput(index);
  RemoveWaitDescriptor(port.line->transport->input_fd());
  port.line.reset();  // gives the descriptors back as they were
  ResetPort(port);
}

bool FossilPortOpen(int index) {
  return ports[index].line != nullptr;
}

void FossilSetParameters(int index, uint8_t parameter) {
  ports[index].line->transport->SetParameters(parameter);
}

uint16_t FossilStatus(int index) {
  Port& port = ports[index];
  Fill(port);
  uint16_t status = kStatusAlwaysSet;
  if (Carrier(port)) status |= kStatusCarrier;
  if (Waiting(port) > 0) status |= kStatusDataWaiting;
  if (port.output_failed || Held(port) < kTransmitBufferSize) status |= kStatusTransmitRoom;
  if (port.output_failed || Held(port) == 0) status |= kStatusTransmitEmpty;
  return status;
}

int FossilReceive(int index) {
  Port& port = ports[index];
  for (;;) {
    if (Waiting(port) == 0) Fill(port);
    if (Waiting(port) > 0) return TakeByte(port);
    if (!Carrier(port)) return -1;
    WaitForInput(kReceivePollMs);
  }
}

bool FossilTransmit(int index, uint8_t byte) {
  Port& port = ports[index];
  // A line that takes nothing any more swallows bytes, as a UART sends into a dead modem.
  if (port.output_failed) return true;
  if (Held(port) >= kTransmitBufferSize) {
    // Full: the line takes what it can now, and the byte waits for the room that makes.
    Drain(port);
    if (port.output_failed) return true;
    if (Held(port) >= kTransmitBufferSize) return false;
  }
  fossil_internal::TransmitWindow& window = WindowOf(port);
  window.buffer[window.count++] = byte;
  return true;
}

void FossilTransmitWait(int index, uint8_t byte) {
  Port& port = ports[index];
  while (!FossilTransmit(index, byte)) {
    if (!Carrier(port)) return;
    WaitForRoom(port, kRoomPollMs);
  }
}

int FossilPeek(int index) {
  Port& port = ports[index];
  if (Waiting(port) == 0) Fill(port);
  return Waiting(port) == 0 ? -1 : uint8_t(port.received[port.received_head]);
}

void FossilFlushOutput(int index) {
  Port& port = ports[index];
  const int64_t start_ms = MonotonicMs();
  for (;;) {
    Drain(port);
    if (port.output_failed || Held(port) == 0) return;
    const int64_t spent_ms = MonotonicMs() - start_ms;
    if (spent_ms >= kDrainTimeoutMs) return;
    WaitForRoom(port, int(kDrainTimeoutMs - spent_ms));
  }
}

void FossilPurgeOutputBuffer(int index) {
  Port& port = ports[index];
  // What the driver holds is dropped; bytes already encoded for the line may carry protocol
  // answers and go out as they are.
  WindowOf(port).count = 0;
}

void FossilPurgeInputBuffer(int index) {
  Port& port = ports[index];
  // What has already reached the machine is thrown away too, as if the driver had received
  // it; telnet negotiations in it are still answered. Bounded, so a caller who never stops
  // sending cannot hold the program here.
  for (int round = 0; round < 16; ++round) {
    port.received.clear();
    port.received_head = 0;
    port.found_empty = false;  // what came since the last look goes too
    Fill(port);
    if (Waiting(port) == 0) break;
  }
  port.received.clear();
  port.received_head = 0;
}

void CloseFossilPorts() {
  for (int port = 0; port < kFossilPorts; ++port) FossilClosePort(port);
}

void ResetFossilDriver() {
  CloseFossilPorts();
  fossil_internal::driver_cell = fossil_internal::kNoDriverCell;
}

}  // namespace pc
