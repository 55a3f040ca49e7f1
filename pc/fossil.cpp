#include "pc/fossil.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pc/line.h"
#include "pc/program.h"
#include "pc/settings.h"
#include "pc/wait.h"

namespace pc {

namespace {

using std::chrono::milliseconds;

// How long closing a port waits for the caller to take what is still buffered.
constexpr milliseconds kDrainTimeout{3000};
// How often a writer that the line holds up looks whether it should give up.
constexpr int kWriterPollMs = 50;
// How long a receive that waits sleeps between looks at the line.
constexpr int kReceivePollMs = 100;

struct Port {
  std::unique_ptr<Line> line;  // null while the port is closed

  // The receive side belongs to the main flow.
  std::string received;
  size_t received_head = 0;
  bool input_ended = false;

  // The transmit side is shared with the port's writer thread; so are the line's codecs.
  std::mutex mutex;
  std::condition_variable changed;
  std::string transmit;  // the driver's bytes the writer has not taken yet
  std::string answers;   // protocol answers owed to the caller, already in the line's form
  bool writing = false;  // the writer holds bytes it has not written yet
  bool stopping = false;
  std::atomic<bool> abandon{false};        // the writer drops what it holds
  std::atomic<bool> output_failed{false};  // the line no longer takes output
  std::thread writer;
};

Port ports[kFossilPorts];

// Helper threads leave the termination signals to the main flow, whose waits they end.
template <typename Function>
std::thread StartQuietThread(Function function) {
  sigset_t quiet;
  sigset_t previous;
  sigemptyset(&quiet);
  for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&quiet, s);
  pthread_sigmask(SIG_BLOCK, &quiet, &previous);
  std::thread thread(function);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

size_t Waiting(const Port& port) {
  return port.received.size() - port.received_head;
}

// Bytes for the caller that the writer has not taken yet.
bool HasWork(const Port& port) {
  return !port.transmit.empty() || !port.answers.empty();
}

// Writes all of wire unless the line fails (false) or the port is being abandoned.
bool WriteOut(Port& port, const std::string& wire) {
  LineTransport& transport = *port.line->transport;
  size_t done = 0;
  while (done < wire.size() && !port.abandon) {
    LineIo io =
        transport.Write(reinterpret_cast<const uint8_t*>(wire.data()) + done, wire.size() - done);
    if (io.ended) return false;
    done += io.bytes;
    if (done < wire.size()) {
      pollfd room{transport.output_fd(), POLLOUT, 0};
      poll(&room, 1, kWriterPollMs);
    }
  }
  return true;
}

void RunWriter(Port* port) {
  std::string chunk;
  std::string wire;
  std::unique_lock lock(port->mutex);
  for (;;) {
    port->changed.wait(lock, [port] { return port->stopping || HasWork(*port); });
    if (!HasWork(*port)) return;
    wire.clear();
    wire.swap(port->answers);
    chunk.clear();
    chunk.swap(port->transmit);
    EncodeForCaller(*port->line, chunk, wire);
    port->writing = true;
    lock.unlock();
    bool delivered = port->output_failed || WriteOut(*port, wire);
    lock.lock();
    port->writing = false;
    if (!delivered) {
      port->output_failed = true;
      port->transmit.clear();
      WakeWaiter();  // a waiting program looks at the carrier again
    }
    port->changed.notify_all();
  }
}

// After bytes were added under the lock: a writer that is waiting has to be woken, one that is
// busy comes back for them by itself.
void WakeWriter(Port& port, std::unique_lock<std::mutex>& lock, bool had_work) {
  bool wake = !had_work && HasWork(port) && !port.writing;
  lock.unlock();
  if (wake) port.changed.notify_one();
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
  if (port.received_head > 0) {
    port.received.erase(0, port.received_head);
    port.received_head = 0;
  }
  uint8_t buffer[kReceiveBufferSize];
  // Bounded: a caller who sends only negotiations never fills the buffer.
  for (int round = 0; round < 8 && !port.input_ended && Waiting(port) < kReceiveBufferSize;
       ++round) {
    LineIo io = port.line->transport->Read(buffer, kReceiveBufferSize - Waiting(port));
    if (io.bytes > 0) {
      std::unique_lock lock(port.mutex);
      bool had_work = HasWork(port);
      DecodeFromCaller(*port.line,
                       std::string_view(reinterpret_cast<const char*>(buffer), io.bytes),
                       port.received, port.answers);
      if (port.output_failed) port.answers.clear();
      WakeWriter(port, lock, had_work);
    }
    if (io.ended) EndInput(port);
    if (io.bytes == 0) break;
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

void ResetPort(Port& port) {
  port.received.clear();
  port.received_head = 0;
  port.input_ended = false;
  port.transmit.clear();
  port.answers.clear();
  port.writing = false;
  port.stopping = false;
  port.abandon = false;
  port.output_failed = false;
}

}  // namespace

void InstallFossilDriver() {
  CloseFossilPorts();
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
  if (any_line) SetVector(0x14, RegisterRoutine(FossilRequest));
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
  std::unique_ptr<Line> line = OpenLine(machine_settings().lines[index]);
  if (!line) return false;
  ResetPort(port);
  port.line = std::move(line);
  StartLine(*port.line, port.answers);
  port.writer = StartQuietThread([&port] { RunWriter(&port); });
  AddWaitDescriptor(port.line->transport->input_fd());
  return true;
}

void FossilClosePort(int index) {
  Port& port = ports[index];
  if (!port.line) return;
  // A caller who has gone takes nothing more: waiting for the rest to go out would only keep
  // the BBS waiting for its line.
  if (Carrier(port)) FossilFlushOutput(index);
  {
    std::lock_guard lock(port.mutex);
    port.stopping = true;
    port.abandon = true;
  }
  port.changed.notify_all();
  port.writer.join();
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
  std::lock_guard lock(port.mutex);
  if (port.output_failed || port.transmit.size() < kTransmitBufferSize) {
    status |= kStatusTransmitRoom;
  }
  if (port.output_failed || (!HasWork(port) && !port.writing)) {
    status |= kStatusTransmitEmpty;
  }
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
  std::unique_lock lock(port.mutex);
  // A line that takes nothing any more swallows bytes, as a UART sends into a dead modem.
  if (port.output_failed) return true;
  if (port.transmit.size() >= kTransmitBufferSize) return false;
  bool had_work = HasWork(port);
  port.transmit.push_back(char(byte));
  WakeWriter(port, lock, had_work);
  return true;
}

void FossilTransmitWait(int index, uint8_t byte) {
  Port& port = ports[index];
  while (!FossilTransmit(index, byte)) {
    if (!(FossilStatus(index) & kStatusCarrier)) return;
    std::unique_lock lock(port.mutex);
    port.changed.wait_for(lock, milliseconds(kWriterPollMs), [&port] {
      return port.output_failed || port.transmit.size() < kTransmitBufferSize;
    });
  }
}

int FossilPeek(int index) {
  Port& port = ports[index];
  if (Waiting(port) == 0) Fill(port);
  return Waiting(port) == 0 ? -1 : uint8_t(port.received[port.received_head]);
}

void FossilFlushOutput(int index) {
  Port& port = ports[index];
  std::unique_lock lock(port.mutex);
  port.changed.wait_for(lock, kDrainTimeout, [&port] {
    return port.output_failed || (!HasWork(port) && !port.writing);
  });
}

void FossilPurgeOutputBuffer(int index) {
  Port& port = ports[index];
  std::lock_guard lock(port.mutex);
  port.transmit.clear();
}

void FossilPurgeInputBuffer(int index) {
  Port& port = ports[index];
  // What has already reached the machine is thrown away too, as if the driver had received
  // it; telnet negotiations in it are still answered. Bounded, so a caller who never stops
  // sending cannot hold the program here.
  for (int round = 0; round < 16; ++round) {
    port.received.clear();
    port.received_head = 0;
    Fill(port);
    if (Waiting(port) == 0) break;
  }
  port.received.clear();
  port.received_head = 0;
}

void CloseFossilPorts() {
  for (int port = 0; port < kFossilPorts; ++port) FossilClosePort(port);
}

}  // namespace pc
