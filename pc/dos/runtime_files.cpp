/*
 * Implements text, record and byte files on top of the DOS handle calls, with Pascal's way of
 * reporting errors: a failure is noted in one result shared by all files, and IoResult fetches and
 * clears it. RunTimeFile owns the handle and moves bytes in pieces DOS can take. TextFile gathers
 * output and reads through a block of its own, while RecordFile and ByteFile read ahead when
 * opened for reading only. Assign names the file first, then Reset, Rewrite or a relative opens
 * it, and Close ends it.
 */
#include "pc/dos/runtime_files.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pc/core/control_characters.h"
#include "pc/dos/dos.h"

namespace pc {

// Read by Reset of record and byte files; text files choose their own access. It must be set
// before Reset, and only read access turns read-ahead on.
uint8_t file_mode = kAccessReadWrite;

namespace {

// Holds the latest failure: a new one replaces it, and a success leaves it standing until IoResult
// is called.
int io_result = 0;

// Text files and untyped files are read 64 KB at a time (display files, the log); typed files
// in blocks of whole records within a page of memory: two pages of a book or more, and the one
// page a reader waiting at its book keeps.
constexpr size_t kReadBufferSize = 65536;
constexpr size_t kRecordReadAhead = 4096;
// A threshold, not a limit: the buffer is written out whole once it reaches this size.
constexpr size_t kWriteBufferSize = 4096;
// The most one DOS read or write moves.
constexpr size_t kMaxTransfer = 0xFFFF;

void Fail(int code) {
  io_result = code;
}

int32_t PositionOf(const DosResult& result) {
  return int32_t(uint32_t(result.dx) << 16 | result.ax);
}

}  // namespace

// Fetching clears the result, so a caller that needs it twice has to keep it.
int IoResult() {
  int result = io_result;
  io_result = 0;
  return result;
}

void ResetRunTimeFiles() {
  file_mode = kAccessReadWrite;
  io_result = 0;
}

// ---- ReadBlock ----

bool ReadBlock::Reserve(size_t capacity) {
  // The contents count as gone even when the old block is kept.
  size = 0;
  start = 0;
  position = 0;
  // A larger block stays in use, so capacity() may exceed what was asked for.
  if (capacity_ >= capacity) return true;
  Release();
  void* block = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(block);
  capacity_ = capacity;
  return true;
}

// Clearing the pointer makes a second call harmless, which the many paths that stop reading ahead
// rely on.
void ReadBlock::Release() {
  if (data_ != nullptr) munmap(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
  size = 0;
  start = 0;
  position = 0;
}

// ---- RunTimeFile ----

RunTimeFile::~RunTimeFile() {
  if (handle_ >= 0) DosClose(uint16_t(handle_));
}

// Call it right after opening: it takes both positions to be 0. Only the low three bits of mode,
// the access, matter here. If no memory is to be had, the file simply reads without a block.
void RunTimeFile::StartReadAhead(uint8_t mode, size_t block) {
  StopReadAhead();
  if (handle_ < 0 || (mode & 0x07) != kAccessRead || !ahead_.Reserve(block)) return;
  reading_ahead_ = true;
  position_ = 0;
  dos_position_ = 0;
}

void RunTimeFile::StopReadAhead() {
  reading_ahead_ = false;
  ahead_.Release();
}

// position_ is where the program stands, dos_position_ where the handle stands. They part when
// reads come from the block, and DOS is asked to seek only when they differ. A dos_position_ of -1
// matches no valid position and so forces a seek.
bool RunTimeFile::SyncPosition() {
  if (dos_position_ == position_) return true;
  DosResult result = DosSeek(uint16_t(handle_), 0, int32_t(position_));
  if (result.carry) {
    Fail(result.ax);
    return false;
  }
  dos_position_ = position_;
  return true;
}

// While reading ahead, a seek only notes the position; the next read finds out whether the block
// covers it.
bool RunTimeFile::SeekTo(int64_t position) {
  if (!reading_ahead_ || handle_ < 0) return SeekBytes(position);
  if (position < 0 || position > INT32_MAX) {
    Fail(kDosInvalidFunction);
    return false;
  }
  position_ = position;
  return true;
}

// With 45-byte records and a block of 4095, reading at 90 fills the block with bytes 90 to 4184;
// the record at 135 then comes from memory. Reaching the end of the file is a success with a
// smaller count, so callers must compare done.
bool RunTimeFile::ReadThrough(void* buffer, size_t count, size_t* done) {
  if (!reading_ahead_ || handle_ < 0) return ReadBytes(buffer, count, done);
  *done = 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (*done < count) {
    const int64_t end = ahead_.start + int64_t(ahead_.size);
    if (position_ >= ahead_.start && position_ < end) {
      const size_t piece = std::min(count - *done, size_t(end - position_));
      std::memcpy(out + *done, ahead_.data() + (position_ - ahead_.start), piece);
      *done += piece;
      position_ += int64_t(piece);
      continue;
    }
    if (!SyncPosition()) return false;
    size_t got = 0;
    // Asks for a whole block whatever the caller still needs. The loop then goes round and copies
    // from it.
    const bool read = ReadBytes(ahead_.data(), ahead_.capacity(), &got);
    ahead_.start = position_;
    ahead_.size = read ? got : 0;
    dos_position_ = position_ + int64_t(ahead_.size);
    if (!read) {
      // Where the handle stands after a failed read is not known: ask again next time.
      dos_position_ = -1;
      return false;
    }
    if (got == 0) break;  // the end of the file
  }
  return true;
}

bool RunTimeFile::IsDevice() const {
  if (!IsOpen()) return false;
  const DosResult information = DosGetDeviceInformation(uint16_t(handle_));
  return !information.carry && (information.dx & 0x80) != 0;
}

bool RunTimeFile::OpenHandle(uint8_t mode) {
  StopReadAhead();
  if (handle_ >= 0) DosClose(uint16_t(handle_));  // reopening starts afresh
  // Cleared before the attempt, so a failed open leaves the file closed rather than holding a dead
  // handle.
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
  StopReadAhead();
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

// Unlike CreateHandle, this fails when the file exists and leaves its content alone.
bool RunTimeFile::CreateNewHandle() {
  StopReadAhead();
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
  StopReadAhead();
  DosResult result = DosClose(uint16_t(handle_));
  // The handle is given up even if closing fails, so the destructor does not close a number that
  // may belong to another file by then.
  handle_ = -1;
  if (result.carry) Fail(result.ax);
  return !result.carry;
}

bool RunTimeFile::SeekBytes(int64_t position) {
  if (handle_ < 0) {
    Fail(kIoNotOpen);
    return false;
  }
  if (position < 0 || position > INT32_MAX) {
    Fail(kDosInvalidFunction);
    return false;
  }
  DosResult result = DosSeek(uint16_t(handle_), 0, int32_t(position));
  if (result.carry) Fail(result.ax);
  return !result.carry;
}

// Finds the size by seeking to the end and then back, so the handle stands where it did and
// dos_position_ remains true.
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
  return uint32_t(PositionOf(end));
}

bool RunTimeFile::ReadBytes(void* buffer, size_t count, size_t* done) {
  *done = 0;
  if (handle_ < 0) {
    Fail(kIoNotOpen);
    return false;
  }
  while (*done < count) {
    // DOS counts in 16 bits, so a 65536-byte block takes two reads, 65535 and 1.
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
  if (reading_ahead_) {
    // A write goes where the program stands; what was read ahead may no longer be the file.
    if (!SyncPosition()) return 0;
    ahead_.size = 0;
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
    // DOS reports a full disk as a short count without carry, so it has to be turned into an error
    // here. The return value still tells how much went out.
    if (result.ax < piece) {
      Fail(kIoDiskWrite);
      break;
    }
  }
  if (reading_ahead_) {
    position_ += int64_t(done);
    dos_position_ = position_;
  }
  return done;
}

// ---- TextFile ----

TextFile::~TextFile() {
  // Needed although the base class closes the handle too: buffered output has to be written first.
  Release();
}

// The quiet counterpart of Close: a file that is not open is no error here.
void TextFile::Release() {
  if (!IsOpen()) return;
  if (direction_ != Direction::kInput) Flush();
  DosClose(uint16_t(handle_));
  handle_ = -1;
  buffer_.clear();
  input_.Release();
}

void TextFile::Assign(std::string_view name) {
  Release();
  name_ = std::string(name);
}

// The file is already opened, or has failed to open, when this runs, as the callers do that in the
// argument. It clears what the last use left and passes the outcome on.
bool TextFile::OpenFor(Direction direction, bool opened) {
  buffer_.clear();
  input_.Release();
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
  // This path bypasses OpenHandle, so the handle is stored by hand; Release has already closed any
  // earlier one.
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

// Looks at the next byte without taking it; callers advance the position. A failed read counts as
// the end too, and only IoResult tells the two apart. The end then holds until the file is opened
// again.
int TextFile::PeekByte() {
  if (input_.position < input_.size) return input_.data()[input_.position];
  if (physical_end_) return -1;
  size_t got = 0;
  if (input_.Reserve(kReadBufferSize)) ReadBytes(input_.data(), input_.capacity(), &got);
  input_.size = got;
  if (got == 0) {
    physical_end_ = true;
    input_.Release();  // read to its end: the block is not needed again
    return -1;
  }
  return input_.data()[0];
}

uint8_t TextFile::ReadChar() {
  if (!OpenForInput()) return ascii::kCtrlZ;
  int ch = PeekByte();
  if (ch < 0 || ch == ascii::kCtrlZ) return ascii::kCtrlZ;  // stays at the end
  ++input_.position;
  return uint8_t(ch);
}

bool TextFile::Eof() {
  if (!OpenForInput()) return true;
  int ch = PeekByte();
  return ch < 0 || ch == ascii::kCtrlZ;
}

std::string TextFile::ReadLine(size_t max_length) {
  std::string line;
  if (!OpenForInput()) return line;
  for (;;) {
    int ch = PeekByte();
    if (ch < 0 || ch == ascii::kCtrlZ) break;
    ++input_.position;
    if (ch == '\n') break;
    if (ch == '\r') {
      // Peeking may fetch the next block, so a CR and LF split across two blocks still make one
      // line end. A CR alone ends a line as well.
      if (PeekByte() == '\n') ++input_.position;
      break;
    }
    // Characters beyond max_length are read and dropped, so the next call starts on a new line.
    if (line.size() < max_length) line.push_back(char(ch));
  }
  return line;
}

void TextFile::Write(std::string_view bytes) {
  if (!OpenForOutput()) return;
  if (direction_ == Direction::kAppend) {
    // What is written between opening and closing goes out as one write while it fits in one.
    if (!buffer_.empty() && buffer_.size() + bytes.size() > kMaxTransfer) Flush();
    // With 65000 bytes waiting, 1000 more would pass 65535, so the 65000 have gone out first. A
    // single piece above the limit is sent at once, in several writes.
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
  // Emptied even after a short write: the rest is not tried again, and the error stays in the
  // result.
  buffer_.clear();
  return complete;
}

void TextFile::Close() {
  if (!IsOpen()) {
    Fail(kIoNotOpen);
    return;
  }
  // Has to come before the handle closes, or the last buffered output would be lost.
  if (direction_ != Direction::kInput) Flush();
  CloseHandle();
  buffer_.clear();
  input_.Release();
}

// ---- RecordFile ----

void RecordFile::Assign(std::string_view name, uint16_t record_size) {
  if (IsOpen()) CloseHandle();
  name_ = std::string(name);
  // Never 0, because the size is used as a divisor.
  record_size_ = std::max<uint16_t>(record_size, 1);
}

void RecordFile::Reset() {
  if (OpenHandle(file_mode)) {
    // Whole records only: 45-byte records give 91, or 4095 bytes. A record larger than 4096 gives
    // 0, raised to 1.
    const size_t records = std::max<size_t>(kRecordReadAhead / record_size_, 1);
    StartReadAhead(file_mode, records * record_size_);
  }
}

void RecordFile::Rewrite() {
  CreateHandle();
}

int32_t RecordFile::FileSize() {
  int64_t bytes = SizeInBytes();
  // An incomplete record at the end is not counted: 100 bytes of 45-byte records make 2. A failure
  // also gives 0, with the error noted.
  return bytes < 0 ? 0 : int32_t(bytes / record_size_);
}

void RecordFile::Seek(int32_t record) {
  // Widened before multiplying, so a large record number is refused by the range check instead of
  // wrapping round.
  SeekTo(int64_t(record) * record_size_);
}

bool RecordFile::Read(void* record) {
  size_t got = 0;
  if (!ReadThrough(record, record_size_, &got)) return false;
  // Reading at or across the end is an error for records; part of the caller's buffer may have
  // been filled by then.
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
  if (OpenHandle(file_mode)) StartReadAhead(file_mode, kReadBufferSize);
}

void ByteFile::Rewrite() {
  CreateHandle();
}

void ByteFile::RewriteNew() {
  CreateNewHandle();
}

int32_t ByteFile::FileSize() {
  int64_t bytes = SizeInBytes();
  // Larger files are reported as INT32_MAX rather than as a negative size.
  return bytes < 0 ? 0 : int32_t(std::min<int64_t>(bytes, INT32_MAX));
}

void ByteFile::Seek(int32_t position) {
  SeekTo(position);
}

size_t ByteFile::BlockRead(void* buffer, size_t count) {
  size_t got = 0;
  // A count below the request means the end of the file or a failure; IoResult tells which.
  ReadThrough(buffer, count, &got);
  return got;
}

size_t ByteFile::BlockWrite(const void* buffer, size_t count) {
  return WriteBytes(buffer, count);
}

void ByteFile::Close() {
  CloseHandle();
}

}  // namespace pc
