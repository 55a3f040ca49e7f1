// The FOSSIL serial driver on interrupt 14h, over the lines of QUILL_COM1 .. QUILL_COM4. Each
// port has a receive buffer, filled from its line when the program asks, and a transmit buffer
// that goes to the line, without blocking and in one piece as far as the line takes it, when
// the buffer is full, when the program calls the driver for anything but a transmit, and while
// it waits. What the line does not take stays in the buffer; a full buffer answers "full".
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pc/core/interrupts.h"
#include "pc/core/memory.h"

namespace pc {

inline constexpr int kFossilPorts = 4;
inline constexpr uint16_t kFossilSignature = 0x1954;  // AX after a successful 04h
inline constexpr uint8_t kFossilMaxFunction = 0x0C;   // BL after 04h
inline constexpr uint8_t kFossilRevision = 5;         // BH after 04h
inline constexpr size_t kReceiveBufferSize = 4096;
inline constexpr size_t kTransmitBufferSize = 65536;

// The status word of 03h: AH is the line status, AL the modem status.
inline constexpr uint16_t kStatusDataWaiting = 0x0100;    // AH bit 0
inline constexpr uint16_t kStatusTransmitRoom = 0x2000;   // AH bit 5: transmit buffer not full
inline constexpr uint16_t kStatusTransmitEmpty = 0x4000;  // AH bit 6: everything has gone out
inline constexpr uint16_t kStatusAlwaysSet = 0x0008;      // AL bit 3, set by every driver
inline constexpr uint16_t kStatusCarrier = 0x0080;        // AL bit 7: data carrier detect

// Puts the driver on vector 14h when a line is configured for some port, and closes the lines
// a previous start left open. Lines themselves are opened by function 04h.
void InstallFossilDriver();
// The routine on 14h: AH is the function, DX the port index 0..3. A request for a port whose
// line is not open leaves the registers as they were; so does a failing 04h.
void FossilRequest(Registers& registers);

// The driver's functions, for a port index 0..3 (FossilOpenPort for any; the others for a port
// that is open).
bool FossilOpenPort(int index);   // 04h
void FossilClosePort(int index);  // 05h: output is drained first, bounded
bool FossilPortOpen(int index);
void FossilSetParameters(int index, uint8_t parameter);  // 00h
uint16_t FossilStatus(int index);                        // 03h
int FossilReceive(int index);  // 02h: waits; -1 when no byte can come (carrier gone)
bool FossilTransmit(int index, uint8_t byte);      // 0Bh: false when the buffer is full
void FossilTransmitWait(int index, uint8_t byte);  // 01h: waits for room while carrier
int FossilPeek(int index);                         // 0Ch: -1 when nothing waits
void FossilFlushOutput(int index);                 // 08h: waits until output has gone
void FossilPurgeOutputBuffer(int index);           // 09h
void FossilPurgeInputBuffer(int index);            // 0Ah
// Closes every open port: an orderly shutdown step.
void CloseFossilPorts();
// Closes every port and forgets where the driver was installed (the machine's reset).
void ResetFossilDriver();

namespace fossil_internal {
// What a byte sent needs of its port: the transmit buffer, the bytes in it, and how many it may
// hold at this moment. The limit is 0 while the port is closed or its line has failed, so that
// such a byte takes the driver's whole path.
struct TransmitWindow {
  uint8_t* buffer = nullptr;
  uint32_t count = 0;
  uint32_t limit = 0;
};
extern TransmitWindow transmit_windows[kFossilPorts];
// The vector table's cell for 14h while it points at this driver; kNoDriverCell, which no native
// routine's address gives, before it is installed.
inline constexpr uint32_t kNoDriverCell = UINT32_MAX;
extern uint32_t driver_cell;
}  // namespace fossil_internal

// 0Bh for a program that sends one byte at a time, without a request: when 14h still points at
// this driver and the byte fits, it goes into the transmit buffer with a store. Otherwise
// false, and the program asks through the vector as before (a routine put on 14h in front of
// the driver then sees every byte; a full buffer is drained there). The byte lands in the same
// buffer as the driver's, so the order is kept. It is no service entry of its own: the
// character's display output, made just before it, is (a second count there would lengthen
// every character's path).
inline bool FossilTransmitDirect(uint16_t index, uint8_t byte) {
  uint32_t cell;
  std::memcpy(&cell, MemoryAt(uint32_t{0x14} * 4), sizeof cell);
  if (cell != fossil_internal::driver_cell || index >= kFossilPorts) return false;
  fossil_internal::TransmitWindow& window = fossil_internal::transmit_windows[index];
  if (window.count >= window.limit) return false;
  window.buffer[window.count++] = byte;
  return true;
}

// FossilTransmitDirect for the bytes of a span in turn, carried out at once: the vector looked
// at once, as many of the bytes as fit copied into the transmit buffer; how many went in. The
// rest ask through the vector, as a refused byte does.
inline size_t FossilTransmitSpanDirect(uint16_t index, const uint8_t* bytes, size_t count) {
  uint32_t cell;
  std::memcpy(&cell, MemoryAt(uint32_t{0x14} * 4), sizeof cell);
  if (cell != fossil_internal::driver_cell || index >= kFossilPorts) return 0;
  fossil_internal::TransmitWindow& window = fossil_internal::transmit_windows[index];
  if (window.count >= window.limit) return 0;
  const size_t taken = std::min<size_t>(count, window.limit - window.count);
  std::memcpy(window.buffer + window.count, bytes, taken);
  window.count += uint32_t(taken);
  return taken;
}

}  // namespace pc
