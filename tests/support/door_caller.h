// For the door's tests: a caller who hangs up once the keys on the line are read, book files
// made of lines, counting in what was sent, and the log's messages.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "books/banner.h"
#include "books/book_file.h"
#include "books/reading_place.h"
#include "kit/base/text.h"
#include "kit/session/state.h"
#include "pc/core/interrupts.h"
#include "pc/dos/dos.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"

namespace door::testing {

// The caller hangs up once every key queued on the line has been read: the door finds the
// line gone when it next looks for a key.
inline void HangUpWhenDrained(pc::Registers& registers) {
  if (registers.ah() == 0x0C && kit::testing::fake_fossil.input.empty()) {
    kit::testing::fake_fossil.carrier = false;
  }
  kit::testing::FakeFossilRoutine(registers);
}

// The session's machine with the door's own modules at their start values too.
inline void BootDoorMachine() {
  kit::testing::BootSessionMachine();
  ResetBanner();
  ResetReadingPlace();
}

// A caller on COM1 in door mode, who hangs up once the keys on the line are read, with the
// door's own files and the node's in the directory, and the clock at 12/25/95 10:05 PM.
inline void ConnectDoorCaller(const tests::TestDirectory& directory) {
  BootDoorMachine();
  kit::testing::ConnectCaller();
  pc::SetVector(0x14, pc::RegisterRoutine(HangUpWhenDrained));
  kit::SetDoorMode(true);
  kit::comm_port = 1;
  kit::door_directory = directory.Dos();
  kit::program_directory = directory.Dos() + "\\";
  kit::program_tag = "QLY";
  kit::user_name = "ADA LOVELACE";
  pc::SetDosClock(1995, 12, 25, 22, 5, 0);
}

// A record as it stands in a book file.
inline std::string RecordBytes(const BookRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}

// A book file of these lines, one record each.
inline std::string BookBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += RecordBytes(BookLineRecord(kit::Text(line)));
  return bytes;
}

// How often part occurs in text.
inline size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The messages of the directory's QLY.log, without their date and time.
inline std::vector<std::string> LogMessages(const tests::TestDirectory& directory) {
  std::vector<std::string> messages;
  const std::string log = directory.Read("QLY.log");
  for (size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    messages.push_back(log.substr(start + 18, end - start - 18));
  }
  return messages;
}

}  // namespace door::testing
