/*
 * Builds a line from a transport and a chain of codecs, and keeps notes of descriptor settings so
 * they can be put back. Output runs through the codecs in list order and input in reverse, each
 * stage feeding the next. The notes are a fixed array without allocation, usable by a crash
 * handler too.
 */
#include "pc/line.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>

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
constexpr int kMaxNotes = 8;
DescriptorState notes[kMaxNotes];

void PutBack(const DescriptorState& note) {
  fcntl(note.fd, F_SETFL, note.flags);
  if (note.has_mode) tcsetattr(note.fd, TCSANOW, &note.mode);
}

std::unique_ptr<LineTransport> OpenTransport(const LineSetting& setting) {
  if (!setting.error.empty()) return nullptr;
  switch (setting.kind) {
    case LineKind::kNone:
      return nullptr;
    case LineKind::kStdio:
      return OpenStdioTransport();
    case LineKind::kDescriptor:
      return OpenDescriptorTransport(setting.descriptor);
    case LineKind::kDevice:
      return OpenDeviceTransport(setting.device, setting.rtscts);
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Line> OpenLine(const LineSetting& setting) {
  std::unique_ptr<LineTransport> transport = OpenTransport(setting);
  if (!transport) return nullptr;
  auto line = std::make_unique<Line>();
  line->transport = std::move(transport);
  // Telnet last, nearest the caller: UTF-8 is carried inside the telnet stream.
  if (setting.utf8) line->codecs.push_back(MakeUtf8Codec());
  if (setting.telnet) line->codecs.push_back(MakeTelnetCodec());
  return line;
}

// Appends to wire rather than replacing it, so bytes already queued there, such as protocol
// answers, stay ahead of the new output.
void EncodeForCaller(Line& line, std::string_view bytes, std::string& wire) {
  if (line.codecs.empty()) {
    wire.append(bytes);
    return;
  }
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
  // Undoes the encoding from the outside in: with both codecs present, telnet is stripped first
  // and UTF-8 is decoded from what remains.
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
    if (note.in_use && note.fd == fd) return;  // the first note holds the settings we found
  }
  for (DescriptorState& note : notes) {
    if (note.in_use) continue;
    note.fd = fd;
    note.flags = fcntl(fd, F_GETFL);
    // Fails for a descriptor that is no terminal, such as a pipe; then only the flags are put
    // back.
    note.has_mode = tcgetattr(fd, &note.mode) == 0;
    // Set last, once the other fields are complete; a descriptor whose flags could not be read
    // leaves the note free.
    if (note.flags != -1) note.in_use = 1;
    return;
  }
}

void RestoreDescriptorState(int fd) {
  for (DescriptorState& note : notes) {
    if (!note.in_use || note.fd != fd) continue;
    PutBack(note);
    // Frees the note, so a later save of this descriptor records its settings afresh.
    note.in_use = 0;
  }
}

void RestoreAllDescriptorStates() {
  // Goes backwards because two descriptors may share one terminal: the later note may hold
  // settings already changed through the first, so the earlier one has to be applied last.
  for (int i = kMaxNotes - 1; i >= 0; --i) {
    if (notes[i].in_use) PutBack(notes[i]);
  }
}

}  // namespace pc
