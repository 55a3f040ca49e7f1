#include "kit/base/serial.h"

#include "pc/core/interrupts.h"
#include "pc/core/wait.h"
#include "pc/dos/dos.h"

namespace kit {

bool fossil_active = false;
uint8_t fossil_port = 0;

namespace {

constexpr uint8_t kFossilVector = 0x14;
constexpr uint16_t kFossilSignature = 0x1954;
constexpr uint16_t kNothingWaiting = 0xFFFF;
constexpr uint8_t kCarrierDetect = 0x80;
// Offers made one after the other before FossilSend starts pausing between them.
constexpr int kOffersAtOnce = 2;

pc::Registers Request(uint8_t function, uint8_t al = 0) {
  pc::Registers registers;
  registers.set_ah(function);
  registers.set_al(al);
  registers.dx = fossil_port;
  pc::Intr(kFossilVector, registers);
  return registers;
}

}  // namespace

uint8_t RateParameter(uint16_t rate) {
  switch (rate) {
    case 300:
      return 0x43;
    case 600:
      return 0x63;
    case 1200:
      return 0x83;
    case 2400:
      return 0xA3;
    case 4800:
      return 0xC3;
    case 9600:
      return 0xE3;
    case 19200:
      return 0x03;
    default:  // 38400 and everything else
      return 0x23;
  }
}

void FossilInit(int8_t com, uint16_t rate, uint8_t& result) {
  result = kLineOpened;
  if (fossil_active) {
    result = kLineAlreadyOpen;
    return;
  }
  if (com < 1 || com > 4) {
    result = kComOutOfRange;
    return;
  }
  fossil_port = uint8_t(com - 1);              // kept even when no driver answers
  if (Request(0x04).ax != kFossilSignature) {  // initialise
    result = kNoFossilDriver;
    return;
  }
  FossilSetRate(rate);
  fossil_active = true;
}

void FossilSetRate(uint16_t rate) {
  Request(0x00, RateParameter(rate));  // set rate
}

bool FossilCarrier() {
  if (!fossil_active) return false;
  return (Request(0x03).al() & kCarrierDetect) != 0;  // status
}

uint8_t FossilRead() {
  if (!fossil_active) return 0;
  if (Request(0x0C).ax == kNothingWaiting) return 0;  // peek
  return Request(0x02).al();                          // receive
}

void FossilSendByRequest(uint8_t ch) {
  if (!fossil_active) return;
  // A full transmit buffer is offered the byte again; a line whose caller has gone is not, so
  // that a dead line never holds the door. A buffer that stays full gets the processor's time
  // back between offers.
  for (int offers = 1; Request(0x0B, ch).al() != 1; ++offers) {  // transmit without waiting
    if (!FossilCarrier()) return;
    if (offers >= kOffersAtOnce) pc::SleepFor(1);
  }
}

void FossilPurgeInput() {
  Request(0x0A);  // purge input buffer
}

void FossilDeinit() {
  if (!fossil_active) return;
  fossil_active = false;
  Request(0x05);  // deinitialise
}

void ResetSerial() {
  fossil_active = false;
  fossil_port = 0;
}

}  // namespace kit
