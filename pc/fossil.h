// The FOSSIL serial driver on interrupt 14h, over the lines of QUILL_COM1 .. QUILL_COM4. Each
// port has a receive buffer, filled from its line when the program asks, and a transmit buffer
// that goes to the line, without blocking and in one piece as far as the line takes it, when
// the buffer is full, when the program calls the driver for anything but a transmit, and while
// it waits. What the line does not take stays in the buffer; a full buffer answers "full".
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/interrupts.h"

namespace pc {

inline constexpr int kFossilPorts = 4;
inline constexpr uint16_t kFossilSignature = 0x1954;  // AX after a successful 04h
inline constexpr uint8_t kFossilMaxFunction = 0x0C;   // BL after 04h
inline constexpr uint8_t kFossilRevision = 5;         // BH after 04h
inline constexpr size_t kReceiveBufferSize = 4096;
inline constexpr size_t kTransmitBufferSize = 16384;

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

}  // namespace pc
