/*
 * Runs named files over DOS handles and reports failure through one shared error code that the
 * caller fetches, rather than by exceptions. The base class opens, closes, seeks and moves bytes
 * in pieces small enough for one DOS call; text, record and untyped files are built on it. Text
 * files add one buffer that serves for reading or for writing, depending on the direction set at
 * opening. A name has to be assigned before a file is opened, and buffered text reaches DOS when
 * the buffer is flushed or the file is closed.
 */
#include "pc/runtime_files.h"

#include <algorithm>
#include <cstdint>

#include "pc/dos.h"

namespace pc {

// Read at the moment a record or byte file is reset, so a change affects later opens and not files
// already open. Text files ignore it and ask for read or write access themselves.
uint8_t file_mode = kAccessReadWrite;

namespace {

// Holds the latest failure until it is fetched. A later success does not clear it, and a later
// failure overwrites it.
int io_result = 0;

constexpr size_t kReadBufferSize = 4096;
constexpr size_t kWriteBufferSize = 4096;
// The most one DOS read or write moves.
constexpr size_t kMaxTransfer = 0xFFFF;
constexpr uint8_t kCtrlZ = 26;

void Fail(int code) {
  io_result = code;
}

// Joins the two result registers into one position, high word in dx: dx = 1 and ax = 2 give 65538.
int32_t PositionOf(const DosResult& result) {
  return int32_t(uint32_t(result.dx) << 16 | result.ax);
}

}  // namespace

// Fetching the code also clears it, so a second call straight after returns 0; keep the value if
// it is needed twice.
int IoResult() {
  int result = io_result;
  io_result = 0;
  return result;
}

void ResetRunTimeFiles() {
  file_mode = kAccessReadWrite;
  io_result = 0;
}

// ---- RunTimeFile ----

RunTimeFile::~RunTimeFile() {
  if (handle_ >= 0) DosClose(uint16_t(handle_));
}

bool RunTimeFile::OpenHandle(uint8_t mode) {
  if (handle_ >= 0) DosClose(uint16_t(handle_));  // reopening starts afresh
  // Cleared before the attempt, so that a failed open leaves the file closed rather than holding a
  // handle that was just given up.
  handle_ = -1;
  DosResult result = DosOpen(name_, mode);
  if (result.carry) {
    Fail(result.ax);
    return false;
  }
  handle_ = result.ax;
  return true;
}

bool RunTimeFile::CreateHandle() {
  if (handle_ >= 0) DosClose(uint16_t(handle_));
  handle_ = -1;
  DosResult result = DosCreate(name_, 0);
  if (result.carry) {
    Fail(result.ax);
    return false;
  }
  handle_ = result.ax;
  return true;
}

bool RunTimeFile::CreateNewHandle() {
  if (handle_ >= 0) DosClose(uint16_t(handle_));
  handle_ = -1;
  DosResult result = DosCreateNew(name_, 0);
  if (result.carry) {
    Fail(result.ax);
    return false;
  }
  handle_ = result.ax;
  return true;
}

bool RunTimeFile::CloseHandle() {
  if (handle_ < 0) {
    Fail(kIoNotOpen);
    return false;
  }
  DosResult result = DosClose(uint16_t(handle_));
  // Forgotten even when DOS reports an error, so the destructor does not close the same number
  // again after another file may have received it.
  handle_ = -1;
  if (result.carry) Fail(result.ax);
  return !result.carry;
}

bool RunTimeFile::SeekBytes(int64_t position) {
  if (handle_ < 0) {
    Fail(kIoNotOpen);
    return false;
  }
  // DosSeek takes a signed 32-bit offset, so anything outside it is refused here instead of being
  // cut down by the cast.
  if (position < 0 || position > INT32_MAX) {
    Fail(kDosInvalidFunction);
    return false;
  }
  DosResult result = DosSeek(uint16_t(handle_), 0, int32_t(position));
  if (result.carry) Fail(result.ax);
  return !result.carry;
}

// Measures by seeking to the end and back, so the caller's position is kept. Returns -1 on
// failure, with the code recorded.
int64_t RunTimeFile::SizeInBytes() {
  if (handle_ < 0) {
    Fail(kIoNotOpen);
    return -1;
  }
  uint16_t handle = uint16_t(handle_);
  DosResult here = DosSeek(handle, 1, 0);
  DosResult end = DosSeek(handle, 2, 0);
  if (here.carry || end.carry) {
    Fail(here.carry ? here.ax : end.ax);
    return -1;
  }
  DosSeek(handle, 0, PositionOf(here));
  // The unsigned step undoes the sign for sizes from 2 GB up: dx = 0x8000 and ax = 0 give
  // 2147483648, not a negative number that would look like a failure.
  return uint32_t(PositionOf(end));
}

// Reaching the end of the file counts as success with a smaller count in done; false means an
// error, and done then still tells how much arrived before it.
bool RunTimeFile::ReadBytes(void* buffer, size_t count, size_t* done) {
  *done = 0;
  if (handle_ < 0) {
    Fail(kIoNotOpen);
    return false;
  }
  while (*done < count) {
    // The cap keeps the cast from wrapping: 70000 bytes go as 65535 and then 4465.
    uint16_t piece = uint16_t(std::min(count - *done, kMaxTransfer));
    DosResult result = DosRead(uint16_t(handle_), static_cast<char*>(buffer) + *done, piece);
    if (result.carry) {
      Fail(result.ax);
      return false;
    }
    *done += result.ax;
    if (result.ax < piece) break;  // the end of the file
  }
  return true;
}

size_t RunTimeFile::WriteBytes(const void* buffer, size_t count) {
  if (handle_ < 0) {
    Fail(kIoNotOpen);
    return 0;
  }
  size_t done = 0;
  while (done < count) {
    uint16_t piece = uint16_t(std::min(count - done, kMaxTransfer));
    DosResult result = DosWrite(uint16_t(handle_), static_cast<const char*>(buffer) + done, piece);
    if (result.carry) {
      Fail(result.ax);
      break;
    }
    done += result.ax;
    // A short write, as on a full disk, comes back without carry, so the error has to be recorded
    // here.
    if (result.ax < piece) {
      Fail(kIoDiskWrite);
      break;
    }
  }
  return done;
}

// ---- TextFile ----

TextFile::~TextFile() {
  // The buffer has to go out here, because the base destructor closes the handle but knows nothing
  // of buffered text.
  Release();
}

// Unlike Close, does nothing and records no error when the file is not open, so it can come before
// every open or new name.
void TextFile::Release() {
  if (!IsOpen()) return;
  if (direction_ != Direction::kInput) Flush();
  DosClose(uint16_t(handle_));
  handle_ = -1;
  buffer_.clear();
  buffer_position_ = 0;
}

void TextFile::Assign(std::string_view name) {
  Release();
  name_ = std::string(name);
}

// The handle is opened while the arguments are evaluated, before this body runs. Callers release
// the old file first, since its flush depends on the old direction and buffer.
bool TextFile::OpenFor(Direction direction, bool opened) {
  buffer_.clear();
  buffer_position_ = 0;
  physical_end_ = false;
  direction_ = direction;
  return opened;
}

void TextFile::Reset() {
  Release();
  OpenFor(Direction::kInput, OpenHandle(kAccessRead));
}

void TextFile::Rewrite() {
  Release();
  OpenFor(Direction::kOutput, CreateHandle());
}

void TextFile::Append() {
  Release();
  if (!OpenFor(Direction::kAppend, OpenHandle(kAccessWrite))) return;
  DosResult result = DosSetAppending(uint16_t(handle_));
  if (result.carry) Fail(result.ax);
}

void TextFile::AppendCreating() {
  Release();
  // Open or create in one step: two nodes writing their first log line at once both find the
  // file, and neither empties it.
  DosResult result = DosExtendedOpen(name_, kAccessWrite, 0, 0x11);
  if (result.carry) {
    Fail(result.ax);
    return;
  }
  handle_ = result.ax;
  OpenFor(Direction::kAppend, true);
  DosResult appending = DosSetAppending(uint16_t(handle_));
  if (appending.carry) Fail(appending.ax);
}

bool TextFile::OpenForInput() {
  if (!IsOpen()) {
    Fail(kIoNotOpen);
    return false;
  }
  if (direction_ != Direction::kInput) {
    Fail(kIoNotForInput);
    return false;
  }
  return true;
}

bool TextFile::OpenForOutput() {
  if (!IsOpen()) {
    Fail(kIoNotOpen);
    return false;
  }
  if (direction_ == Direction::kInput) {
    Fail(kIoNotForOutput);
    return false;
  }
  return true;
}

// Returns the next byte without consuming it, or -1 at the end, refilling an exhausted buffer. The
// cast to unsigned keeps byte 0xFF as 255, distinct from -1.
int TextFile::PeekByte() {
  if (buffer_position_ < buffer_.size()) return uint8_t(buffer_[buffer_position_]);
  if (physical_end_) return -1;
  buffer_.resize(kReadBufferSize);
  buffer_position_ = 0;
  size_t got = 0;
  // The result can be ignored: a failure has already recorded its code, and bytes that came before
  // it are still served.
  ReadBytes(buffer_.data(), buffer_.size(), &got);
  buffer_.resize(got);
  if (got == 0) {
    physical_end_ = true;
    return -1;
  }
  return uint8_t(buffer_[0]);
}

uint8_t TextFile::ReadChar() {
  if (!OpenForInput()) return kCtrlZ;
  int ch = PeekByte();
  if (ch < 0 || ch == kCtrlZ) return kCtrlZ;  // stays at the end
  ++buffer_position_;
  return uint8_t(ch);
}

bool TextFile::Eof() {
  // A file not open for input counts as ended, so a loop that reads until Eof stops.
  if (!OpenForInput()) return true;
  int ch = PeekByte();
  return ch < 0 || ch == kCtrlZ;
}

std::string TextFile::ReadLine(size_t max_length) {
  std::string line;
  if (!OpenForInput()) return line;
  for (;;) {
    int ch = PeekByte();
    // Ctrl+Z is left in the buffer, so Eof and later reads keep stopping at it.
    if (ch < 0 || ch == kCtrlZ) break;
    ++buffer_position_;
    if (ch == '\n') break;
    if (ch == '\r') {
      // Takes CR LF as one line end; the look ahead may refill the buffer when the pair straddles
      // two reads. A lone CR or LF ends a line too.
      if (PeekByte() == '\n') ++buffer_position_;
      break;
    }
    // Characters beyond the limit are consumed and dropped, so the next call starts on the next
    // line.
    if (line.size() < max_length) line.push_back(char(ch));
  }
  return line;
}

void TextFile::Write(std::string_view bytes) {
  if (!OpenForOutput()) return;
  if (direction_ == Direction::kAppend) {
    // What is written between opening and closing goes out as one write while it fits in one.
    if (!buffer_.empty() && buffer_.size() + bytes.size() > kMaxTransfer) Flush();
    buffer_.append(bytes);
    if (buffer_.size() > kMaxTransfer) Flush();
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kWriteBufferSize) Flush();
}

bool TextFile::Flush() {
  if (buffer_.empty()) return true;
  size_t written = WriteBytes(buffer_.data(), buffer_.size());
  bool complete = written == buffer_.size();
  // Emptied even after an incomplete write, so the next Flush does not send the same bytes twice.
  buffer_.clear();
  return complete;
}

void TextFile::Close() {
  if (!IsOpen()) {
    Fail(kIoNotOpen);
    return;
  }
  if (direction_ != Direction::kInput) Flush();
  CloseHandle();
  buffer_.clear();
  buffer_position_ = 0;
}

// ---- RecordFile ----

void RecordFile::Assign(std::string_view name, uint16_t record_size) {
  if (IsOpen()) CloseHandle();
  name_ = std::string(name);
  // A size of 0 becomes 1, which keeps the division in FileSize valid.
  record_size_ = std::max<uint16_t>(record_size, 1);
}

void RecordFile::Reset() {
  OpenHandle(file_mode);
}

void RecordFile::Rewrite() {
  CreateHandle();
}

int32_t RecordFile::FileSize() {
  int64_t bytes = SizeInBytes();
  // A trailing partial record is not counted: 1000 bytes in records of 128 give 7. Failure gives
  // 0, so only IoResult tells it from an empty file.
  return bytes < 0 ? 0 : int32_t(bytes / record_size_);
}

void RecordFile::Seek(int32_t record) {
  // Multiplied in 64 bits, so a far record reaches the range check in SeekBytes unwrapped: record
  // 40000000 of 128 bytes is 5120000000 and is refused.
  SeekBytes(int64_t(record) * record_size_);
}

bool RecordFile::Read(void* record) {
  size_t got = 0;
  if (!ReadBytes(record, record_size_, &got)) return false;
  // A partial record, or none at the end of the file, is an error here, though ReadBytes calls it
  // success; the caller's buffer may already be partly overwritten.
  if (got < record_size_) {
    Fail(kIoDiskRead);
    return false;
  }
  return true;
}

bool RecordFile::Write(const void* record) {
  return WriteBytes(record, record_size_) == record_size_;
}

void RecordFile::Close() {
  CloseHandle();
}

// ---- ByteFile ----

void ByteFile::Assign(std::string_view name) {
  if (IsOpen()) CloseHandle();
  name_ = std::string(name);
}

void ByteFile::Reset() {
  OpenHandle(file_mode);
}

void ByteFile::Rewrite() {
  CreateHandle();
}

void ByteFile::RewriteNew() {
  CreateNewHandle();
}

int32_t ByteFile::FileSize() {
  int64_t bytes = SizeInBytes();
  // Sizes above the 32-bit limit are reported as INT32_MAX instead of turning negative.
  return bytes < 0 ? 0 : int32_t(std::min<int64_t>(bytes, INT32_MAX));
}

void ByteFile::Seek(int32_t position) {
  SeekBytes(position);
}

// A short count means the end of the file or an error; IoResult tells which.
size_t ByteFile::BlockRead(void* buffer, size_t count) {
  size_t got = 0;
  ReadBytes(buffer, count, &got);
  return got;
}

size_t ByteFile::BlockWrite(const void* buffer, size_t count) {
  return WriteBytes(buffer, count);
}

void ByteFile::Close() {
  CloseHandle();
}

}  // namespace pc
