// What stands behind one port of the serial driver: a transport that moves bytes over a
// descriptor (standard input and output, an inherited socket, a serial device, a connection
// out), and the codecs between the driver's code page 437 bytes and what the caller's side
// speaks (telnet, UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/core/settings.h"

namespace pc {

struct LineIo {
  size_t bytes = 0;    // bytes moved
  bool ended = false;  // the other side is gone: end of file, an I/O error, a hang-up
};

// Moves bytes without ever blocking. Destroying a transport gives its descriptors back as they
// were (an inherited descriptor is never closed: its owner takes the connection back).
class LineTransport {
 public:
  virtual ~LineTransport() = default;
  virtual LineIo Read(uint8_t* buffer, size_t size) = 0;
  virtual LineIo Write(const uint8_t* data, size_t size) = 0;
  virtual int input_fd() const = 0;
  virtual int output_fd() const = 0;
  // Data carrier detect where the line has modem lines; true on a line without them.
  virtual bool ModemCarrier() { return true; }
  // True where a dropped carrier shows only when ModemCarrier is asked, not on the descriptor
  // (a serial device's modem lines): a waiting program must then look now and again.
  virtual bool CarrierOnlyWhenAsked() const { return false; }
  // The driver's parameter byte: bits 7-5 rate, 4-3 parity, 2 stop bits, 1-0 word length.
  // Only a serial device has a use for it.
  virtual void SetParameters(uint8_t /*parameter*/) {}
};

// One layer between the driver's bytes and the caller's. Answers a codec owes the caller
// (telnet negotiations) are produced in their final form, so only the outermost codec may
// make any.
class LineCodec {
 public:
  virtual ~LineCodec() = default;
  // Bytes owed to the caller as soon as the line opens.
  virtual void Start(std::string& /*answers*/) {}
  virtual void Encode(std::string_view from_driver, std::string& to_caller) = 0;
  virtual void Decode(std::string_view from_caller, std::string& to_driver,
                      std::string& answers) = 0;
};

struct Line {
  std::unique_ptr<LineTransport> transport;
  std::vector<std::unique_ptr<LineCodec>> codecs;  // nearest the driver first
};

// The line a setting names, or nullptr when it cannot be opened (none, a setting that could not
// be understood, a descriptor that is not open for reading and writing, a device that will not
// open, a connection out that cannot be made). why, when given, gets the reason a line that was
// asked for did not open.
std::unique_ptr<Line> OpenLine(const LineSetting& setting, std::string* why = nullptr);

// Settles the line of the port for the connection a drop file hands over by its handle
// (DOOR32.SYS, comm type 1 serial or 2 telnet): the handle itself when it is an open
// descriptor of its kind (a socket; for serial also a terminal), unless the sysop named a
// line; else the line the sysop named; else the caller on standard input and output, unless
// they are the terminal QUILL_CONSOLE names, when the port has no line. Says which, as a line
// for the log.
std::string TakeHandedOverLine(int port, int handle, bool telnet);

// The driver's bytes as they go to the caller, appended to wire.
void EncodeForCaller(Line& line, std::string_view bytes, std::string& wire);
// The caller's bytes as the driver receives them, appended to bytes; answers owed to the caller
// are appended to answers.
void DecodeFromCaller(Line& line, std::string_view wire, std::string& bytes, std::string& answers);
// What the line owes the caller as soon as it opens.
void StartLine(Line& line, std::string& answers);

// The transports, one per kind of line.
std::unique_ptr<LineTransport> OpenStdioTransport();
// Called before a line takes over standard input and output, so that whoever shows something
// there (the sysop's terminal, a room beside this one) gives them back first; handed over by
// the machine.
using StandardStreamsHandover = void (*)();
void SetStandardStreamsHandover(StandardStreamsHandover handover);
std::unique_ptr<LineTransport> OpenDescriptorTransport(int fd);
std::unique_ptr<LineTransport> OpenDeviceTransport(const std::string& path, bool rtscts);
// A connection out to the host and port, given up after kTcpConnectMs; nullptr with the reason
// in why when none can be made.
inline constexpr int kTcpConnectMs = 5000;
std::unique_ptr<LineTransport> OpenTcpTransport(const std::string& host, int port,
                                                std::string& why);
// The codecs.
std::unique_ptr<LineCodec> MakeTelnetCodec();
std::unique_ptr<LineCodec> MakeUtf8Codec();
// Sends the cursor home after every clear-screen code; on every line, nearest the driver.
std::unique_ptr<LineCodec> MakeHomeAfterClearCodec();

// Descriptor settings a line changes (file status flags, terminal mode) are noted first, so that
// they are given back on every way out, a crash included.
void SaveDescriptorState(int fd);
// Puts the noted settings of fd back and forgets them.
void RestoreDescriptorState(int fd);
// Puts every noted setting back, keeping the notes. Async-signal-safe: a crash-safe shutdown
// step.
void RestoreAllDescriptorStates();

}  // namespace pc
