/*
 * Opens the line a setting describes, runs bytes through its codecs, and keeps the notes from
 * which changed descriptor settings are put back. OpenLine gets a transport for the setting's
 * kind, then stacks the codecs from the driver outwards. Bytes to the caller pass through that
 * stack front to back and bytes from the caller back to front, so the order chosen in OpenLine
 * fixes both paths. Separately, transports call SaveDescriptorState before they change a
 * descriptor and RestoreDescriptorState when they go, sharing one fixed table of notes with the
 * crash path.
 */
#include "pc/line/line.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pc {

namespace {

// Written by the main flow, read by the crash handler: each note is complete before it is
// marked as in use.
struct DescriptorState {
  volatile sig_atomic_t in_use = 0;
  int fd = -1;
  int flags = 0;
  bool has_mode = false;
  termios mode{};
};
// When all eight are in use, SaveDescriptorState returns without noting anything.
constexpr int kMaxNotes = 8;
DescriptorState notes[kMaxNotes];

void PutBack(const DescriptorState& note) {
  fcntl(note.fd, F_SETFL, note.flags);
  if (note.has_mode) tcsetattr(note.fd, TCSANOW, &note.mode);
}

// Why a descriptor cannot carry a line: "" when it can, open both ways.
std::string DescriptorProblem(int fd, const std::string& name, int unwanted_mode) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return name + " is not open: " + std::strerror(errno);
  // The access mode is a field to compare, not a bit to test: O_RDONLY is 0 on Linux.
  if (unwanted_mode == O_RDONLY && (flags & O_ACCMODE) == O_RDONLY) {
    return name + " is open only for reading";
  }
  if (unwanted_mode == O_WRONLY && (flags & O_ACCMODE) == O_WRONLY) {
    return name + " is open only for writing";
  }
  return "";
}

std::unique_ptr<LineTransport> OpenTransport(const LineSetting& setting, std::string& why) {
  if (!setting.error.empty()) return nullptr;  // already told when the settings were read
  std::unique_ptr<LineTransport> transport;
  switch (setting.kind) {
    case LineKind::kNone:
      // Having no line is not a failure, so why stays empty.
      return nullptr;
    case LineKind::kStdio:
      transport = OpenStdioTransport();
      if (!transport) {
        why = DescriptorProblem(STDIN_FILENO, "standard input", O_WRONLY);
        if (why.empty()) why = DescriptorProblem(STDOUT_FILENO, "standard output", O_RDONLY);
      }
      break;
    case LineKind::kDescriptor: {
      const std::string name = "descriptor " + std::to_string(setting.descriptor);
      transport = OpenDescriptorTransport(setting.descriptor);
      if (!transport) {
        why = DescriptorProblem(setting.descriptor, name, O_RDONLY);
        if (why.empty()) why = DescriptorProblem(setting.descriptor, name, O_WRONLY);
        if (why.empty()) why = name + " is not open for both reading and writing";
      }
      break;
    }
    case LineKind::kDevice:
      transport = OpenDeviceTransport(setting.device, setting.rtscts);
      if (!transport) why = "cannot open " + setting.device + ": " + std::strerror(errno);
      break;
    case LineKind::kTcp:
      transport = OpenTcpTransport(setting.host, setting.tcp_port, why);
      break;
  }
  // Catches a failure that left no reason, such as standard streams that both pass
  // DescriptorProblem.
  if (!transport && why.empty()) why = "the line cannot be opened";
  return transport;
}

}  // namespace

std::unique_ptr<Line> OpenLine(const LineSetting& setting, std::string* why) {
  std::string problem;
  std::unique_ptr<LineTransport> transport = OpenTransport(setting, problem);
  if (why != nullptr) *why = problem;
  if (!transport) return nullptr;
  auto line = std::make_unique<Line>();
  line->transport = std::move(transport);
  // Telnet last, nearest the caller: UTF-8 is carried inside the telnet stream.
  line->codecs.push_back(MakeHomeAfterClearCodec());
  if (setting.utf8) line->codecs.push_back(MakeUtf8Codec());
  if (setting.telnet) line->codecs.push_back(MakeTelnetCodec());
  return line;
}

void EncodeForCaller(Line& line, std::string_view bytes, std::string& wire) {
  if (line.codecs.empty()) {
    wire.append(bytes);
    return;
  }
  if (line.codecs.size() == 1) {  // the plain line: its one codec appends to the wire itself
    line.codecs.front()->Encode(bytes, wire);
    return;
  }
  // The two buffers trade places after each codec, so stage always holds the latest output: with
  // UTF-8 and telnet on, home, then UTF-8, then telnet.
  std::string stage(bytes);
  std::string next;
  for (auto& codec : line.codecs) {
    next.clear();
    codec->Encode(stage, next);
    stage.swap(next);
  }
  wire.append(stage);
}

void DecodeFromCaller(Line& line, std::string_view wire, std::string& bytes, std::string& answers) {
  if (line.codecs.empty()) {
    bytes.append(wire);
    return;
  }
  std::string stage(wire);
  std::string next;
  // Undoes the outermost layer first: telnet is stripped before UTF-8 is decoded.
  for (auto codec = line.codecs.rbegin(); codec != line.codecs.rend(); ++codec) {
    next.clear();
    (*codec)->Decode(stage, next, answers);
    stage.swap(next);
  }
  bytes.append(stage);
}

void StartLine(Line& line, std::string& answers) {
  for (auto& codec : line.codecs) codec->Start(answers);
}

void SaveDescriptorState(int fd) {
  for (const DescriptorState& note : notes) {
    // A device is noted twice, by OpenDeviceTransport and again by the DescriptorTransport
    // constructor once raw mode is set; a second note would record raw mode as the original.
    if (note.in_use && note.fd == fd) return;  // the first note holds the settings we found
  }
  for (DescriptorState& note : notes) {
    if (note.in_use) continue;
    note.fd = fd;
    note.flags = fcntl(fd, F_GETFL);
    note.has_mode = tcgetattr(fd, &note.mode) == 0;
    // Set last, so a crash handler never sees a half-filled note; if fcntl failed, the slot stays
    // free.
    if (note.flags != -1) note.in_use = 1;
    return;
  }
}

void RestoreDescriptorState(int fd) {
  for (DescriptorState& note : notes) {
    if (!note.in_use || note.fd != fd) continue;
    PutBack(note);
    // Forgetting the note makes a repeated call harmless: DeviceTransport restores and closes its
    // descriptor, then its base destructor asks again for the same number.
    note.in_use = 0;
  }
}

void RestoreAllDescriptorStates() {
  // Goes backwards so that, with slots filled in order, the earliest note is applied last and wins
  // where two descriptors share one terminal or open file.
  for (int i = kMaxNotes - 1; i >= 0; --i) {
    if (notes[i].in_use) PutBack(notes[i]);
  }
}

}  // namespace pc
