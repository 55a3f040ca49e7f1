// The language run-time's files, as a DOS program's run-time library offers them: text files,
// typed files of fixed-size records and untyped files moved in blocks, all on DOS handles.
// Nothing here throws or stops the program: a failed operation leaves its code for IoResult.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The DOS open mode (access and sharing bits) in which Reset opens typed and untyped files.
// Text files ignore it, as the run-time's always have.
extern uint8_t file_mode;

// Files are opened in another mode for as long as this lives; then the mode it found is put back,
// also when one such scope opens inside another.
class FileModeScope {
 public:
  explicit FileModeScope(uint8_t mode) : saved_(file_mode) { file_mode = mode; }
  ~FileModeScope() { file_mode = saved_; }
  FileModeScope(const FileModeScope&) = delete;
  FileModeScope& operator=(const FileModeScope&) = delete;

 private:
  uint8_t saved_;
};

// The run-time's own I/O result codes; every other non-zero code is the DOS error code.
inline constexpr int kIoDiskRead = 100;   // a read past the end of a typed file
inline constexpr int kIoDiskWrite = 101;  // a write that did not write everything
inline constexpr int kIoNotOpen = 103;
inline constexpr int kIoNotForInput = 104;
inline constexpr int kIoNotForOutput = 105;

// The code of the last failed operation, 0 when none failed since the last call; reading it
// clears it.
int IoResult();

// file_mode read-write and no I/O result waiting.
void ResetRunTimeFiles();

// A block of memory for reading ahead, mapped while a file is open and given back when it is
// closed, so that a file read once leaves nothing behind in the program's heap.
class ReadBlock {
 public:
  ReadBlock() = default;
  ~ReadBlock() { Release(); }
  ReadBlock(const ReadBlock&) = delete;
  ReadBlock& operator=(const ReadBlock&) = delete;

  // Room for capacity bytes (false when none could be had); the block then holds none.
  bool Reserve(size_t capacity);
  void Release();
  uint8_t* data() { return data_; }
  size_t capacity() const { return capacity_; }

  size_t size = 0;      // bytes held
  int64_t start = 0;    // the file position of the first of them
  size_t position = 0;  // the next one to hand out (text files)

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

// A handle-owning file; the three kinds of file below share it.
class RunTimeFile {
 public:
  RunTimeFile(const RunTimeFile&) = delete;
  RunTimeFile& operator=(const RunTimeFile&) = delete;

  bool IsOpen() const { return handle_ >= 0; }
  // Open on a device (a FIFO, a terminal, /dev/zero) rather than a file, as DOS tells it.
  bool IsDevice() const;

 protected:
  RunTimeFile() = default;
  ~RunTimeFile();

  // Each sets the I/O result on failure and tells whether it succeeded.
  bool OpenHandle(uint8_t mode);
  bool CreateHandle();
  // As CreateHandle, but fails with 80 when the file exists (DOS create new file).
  bool CreateNewHandle();
  bool CloseHandle();
  bool SeekBytes(int64_t position);
  int64_t SizeInBytes();
  // Reads up to count bytes, fewer at the end of the file; false on an error.
  bool ReadBytes(void* buffer, size_t count, size_t* done);
  size_t WriteBytes(const void* buffer, size_t count);

  // Reading ahead, for typed and untyped files opened for reading only: a file read in order
  // (a page of a book, a display file) costs one DOS read per block instead of one seek and one
  // read per record. No other process's write is missed that a reader would have seen: a file
  // opened for reading is never locked and written under us by the programs.
  void StartReadAhead(uint8_t mode, size_t block);
  bool SeekTo(int64_t position);  // SeekBytes, or only the position while reading ahead
  bool ReadThrough(void* buffer, size_t count, size_t* done);  // ReadBytes through the block
  void StopReadAhead();

  std::string name_;
  int handle_ = -1;

 private:
  // The DOS handle's position brought to the one the program sees.
  bool SyncPosition();

  ReadBlock ahead_;
  bool reading_ahead_ = false;
  int64_t position_ = 0;      // the program's position while reading ahead
  int64_t dos_position_ = 0;  // the DOS handle's position while reading ahead
};

// A text file read a character or a line at a time, or written (created or appended to).
// A line ends at CR LF, LF or CR; a Ctrl-Z byte or the physical end ends the file.
class TextFile : public RunTimeFile {
 public:
  TextFile() = default;
  ~TextFile();

  void Assign(std::string_view name);
  void Reset();           // for reading
  void Rewrite();         // created, or emptied when it exists
  void Append();          // an existing file, written at its end; 2 when it does not exist
  void AppendCreating();  // as Append, creating the file when it does not exist, never emptying it

  // The next byte; 26 (Ctrl-Z) at and past the end.
  uint8_t ReadChar();
  bool Eof();
  // The rest of the line, at most max_length bytes of it; the line's other bytes and its end
  // are passed over.
  std::string ReadLine(size_t max_length);

  // Buffered. A file opened for appending writes all it was given when it is closed, in one
  // write, so that lines of several processes never mix.
  void Write(std::string_view bytes);
  void Close();

 private:
  enum class Direction { kInput, kOutput, kAppend };
  bool OpenFor(Direction direction, bool opened);
  bool OpenForInput();
  bool OpenForOutput();
  int PeekByte();  // -1 at the physical end
  bool Flush();
  void Release();

  Direction direction_ = Direction::kInput;
  std::string buffer_;  // output not yet written
  ReadBlock input_;     // input read ahead, 64 KB at a time
  bool physical_end_ = false;
};

// A typed file of fixed-size records.
class RecordFile : public RunTimeFile {
 public:
  RecordFile() = default;
  ~RecordFile() = default;

  void Assign(std::string_view name, uint16_t record_size);
  void Reset();    // an existing file, opened in file_mode
  void Rewrite();  // created, or emptied when it exists; read and write
  // Whole records in the file; a trailing piece shorter than a record is not one.
  int32_t FileSize();
  void Seek(int32_t record);
  // One record; false, with I/O result 100, when no whole record is left.
  bool Read(void* record);
  bool Write(const void* record);
  void Close();

 private:
  uint16_t record_size_ = 1;
};

// An untyped file moved in blocks of bytes (record size 1).
class ByteFile : public RunTimeFile {
 public:
  ByteFile() = default;
  ~ByteFile() = default;

  void Assign(std::string_view name);
  void Reset();       // an existing file, opened in file_mode
  void Rewrite();     // created, or emptied when it exists; read and write
  void RewriteNew();  // created, read and write; I/O result 80 when the file exists already
  int32_t FileSize();
  void Seek(int32_t position);
  // The bytes moved; fewer than count at the end of the file (not an error) or on an error.
  size_t BlockRead(void* buffer, size_t count);
  size_t BlockWrite(const void* buffer, size_t count);
  void Close();
};

}  // namespace pc
