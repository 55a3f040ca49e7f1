// The serial line: the kit's only path to the caller's modem, a thin layer over the FOSSIL
// driver on interrupt 14h (it keeps no buffers of its own). A byte sent goes into the machine's
// own driver without a request while that driver is on the vector. The clock-tick handler is put on
// interrupt 1Ch beside the handler, in the session's time keeping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/core/memory.h"
#include "pc/line/fossil.h"

namespace kit {

// True between a FossilInit that found a driver and the next FossilDeinit.
extern bool fossil_active;
// The driver's port index passed in DX: 0 = COM1 .. 3 = COM4.
extern uint8_t fossil_port;

// FossilInit's result codes.
inline constexpr uint8_t kLineOpened = 0;
inline constexpr uint8_t kComOutOfRange = 1;
inline constexpr uint8_t kNoFossilDriver = 2;
inline constexpr uint8_t kLineAlreadyOpen = 3;

// The set-rate parameter byte for a line rate: always 8 data bits, no parity, 1 stop bit;
// a rate not in the table gets 38400.
uint8_t RateParameter(uint16_t rate);

// Opens the line of COM number com (1..4) at the rate; result is one of the codes above.
void FossilInit(int8_t com, uint16_t rate, uint8_t& result);
void FossilSetRate(uint16_t rate);
bool FossilCarrier();
// A waiting byte, or 0 when none waits; never waits itself.
uint8_t FossilRead();
// Offers the byte until the driver takes it, or until the carrier is gone.
void FossilSendByRequest(uint8_t ch);
// The same, but a byte the machine's own driver on 14h has room for goes straight into its
// transmit buffer: the path of every character sent to the caller.
inline void FossilSend(uint8_t ch) {
  if (fossil_active && pc::FossilTransmitDirect(fossil_port, ch)) return;
  FossilSendByRequest(ch);
}
// FossilSend of each byte of a span in turn: what the machine's own driver has room for goes
// into its transmit buffer in one copy, and each byte it has none for is offered as FossilSend
// offers it.
inline void FossilSendSpan(const uint8_t* bytes, size_t count) {
  if (!fossil_active) return;
  while (count > 0) {
    size_t sent = pc::FossilTransmitSpanDirect(fossil_port, bytes, count);
    if (sent == 0) {
      FossilSendByRequest(*bytes);
      sent = 1;
    }
    bytes += sent;
    count -= sent;
  }
}
// Throws away unread input on fossil_port, whether or not the line is open.
void FossilPurgeInput();
void FossilDeinit();

// The line closed on port index 0, without asking the driver.
void ResetSerial();

}  // namespace kit
