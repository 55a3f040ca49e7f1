// The caller's side of a program under measurement, for the benchmarks: a TCP connection on the
// loopback, a reader that waits for the texts a line brings, a pseudo-terminal the size of the
// PC's screen and a thread that keeps one drained as a terminal emulator reads it, and the
// figures of a series of timings.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tests {

// A TCP connection on the loopback, as a telnet BBS accepts its callers: both ends without
// Nagle's delay, as interactive servers set them, and closed on exec.
struct LoopbackConnection {
  int near = -1;  // the BBS's accepted end, handed to the program
  int far = -1;   // the caller's end
};
// False when the connection cannot be made; nothing is left open then.
bool ConnectOnLoopback(LoopbackConnection& connection);

// Writes all of bytes, as a caller's keys or a terminal's answers go; false when the other side
// has gone.
bool WriteAll(int fd, std::string_view bytes);

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // Reads until text has come (counting from the last match); false after timeout_ms or at
  // the line's end.
  bool WaitFor(std::string_view text, int timeout_ms = 10000);
  // Every byte read so far.
  size_t bytes() const { return bytes_; }

 private:
  int fd_;
  std::string received_;
  size_t bytes_ = 0;
};

// A pseudo-terminal master of 80 columns and 25 rows and its slave's name; -1 when none can
// be had.
int OpenPseudoTerminal(std::string* slave_name);

// Reads and drops what a descriptor brings until it ends or the drain is destroyed.
class Drain {
 public:
  explicit Drain(int fd);
  ~Drain();
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;

 private:
  void Run();
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Percentiles {
  double median_ms = 0;
  double p90_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;
  size_t count = 0;
};
Percentiles Summarise(std::vector<double> samples);
// "median 0.123 ms, p90 ..., p99 ..., max ... over N".
std::string Describe(const Percentiles& p);
double Median(std::vector<double> samples);

}  // namespace tests
