// The paths beneath a long display, in one process: a 4 MiB display file's bytes sent in the
// spans a display file is shown in (SendSpan), plain and with a colour code on every line, and
// one at a time with SendChar (the console
// into video memory and the FOSSIL driver's transmit buffer), to a line on a loopback TCP
// socket, a reader taking them on the other side, against
// writing the same bytes to the same kind of socket in 64 KB blocks. Also the parts alone: the
// console, SendChar with no caller, and the least any byte-at-a-time path can cost here: one
// call a byte that only stores it for the screen and for the line. Best of several rounds, so
// that other work on the machine counts as little as it can; whole-process figures are
// caller_bench's.
//
//   output_bench [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "bench/bench_report.h"
#include "kit/base/serial.h"
#include "kit/session/output.h"
#include "kit/session/state.h"
#include "pc/bios/console.h"
#include "pc/bios/video_bios.h"
#include "pc/core/program.h"
#include "pc/core/wait.h"
#include "pc/machine.h"
#include "tests/support/caller_side.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kDisplayBytes = 4 << 20;
// What ShowDisplayFile hands down at once: a block of the file.
constexpr size_t kDisplayBlockBytes = 512;

int rounds = 5;
int line_end = -1;    // the door's end of the line
int caller_end = -1;  // the reader's end

// A screen-sized text repeated, as caller_bench's long display file; coloured, with a colour
// code at the start of every line, as an ANSI display file changes colour line by line.
std::string DisplayBytes(bool coloured = false) {
  const std::string text =
      "In the beginning God created the heaven and the earth. And the earth was";
  std::string bytes;
  for (int n = 0;; ++n) {
    const std::string colour = "\x1b[1;3" + std::to_string(1 + n % 7) + "m";
    const std::string line = (coloured ? colour : std::string(" wi")) + text + "\r\n";
    if (bytes.size() + line.size() > kDisplayBytes) break;
    bytes += line;
  }
  return bytes;
}

// The bytes sent in the spans a display file is shown in.
void SendInSpans(const std::string& bytes) {
  for (size_t at = 0; at < bytes.size(); at += kDisplayBlockBytes) {
    kit::SendSpan(std::string_view(bytes).substr(at, kDisplayBlockBytes));
  }
}

// Reads the line until it has taken total bytes, or it ends.
void TakeFromLine(int fd, size_t total) {
  static char buffer[1 << 16];
  size_t taken = 0;
  while (taken < total) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    taken += size_t(n);
  }
}

// The least a character sent one at a time costs, whatever is beneath the call: the byte stored
// once for the screen and once for the line, each with its count, as every byte of a long
// display must be. The buffers are the size of the transmit buffer, so that both stay in the
// caches as the real ones do.
constexpr size_t kFloorBufferBytes = 1 << 16;
uint8_t floor_screen[kFloorBufferBytes];
uint8_t floor_line[kFloorBufferBytes];
size_t floor_screen_count = 0;
size_t floor_line_count = 0;

[[gnu::noinline]] void StoreForScreenAndLine(uint8_t ch) {
  floor_screen[floor_screen_count++ % kFloorBufferBytes] = ch;
  floor_line[floor_line_count++ % kFloorBufferBytes] = ch;
}

// The fastest of the rounds, in nanoseconds a byte; each round sends the bytes once.
template <typename Send>
double BestNsPerByte(const std::string& bytes, bool read_line, Send send) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    std::thread reader;
    if (read_line) reader = std::thread(TakeFromLine, caller_end, bytes.size());
    const auto start = Clock::now();
    send();
    if (read_line) reader.join();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    best = std::min(best, ns / double(bytes.size()));
  }
  return best;
}

int Body() {
  kit::screen_segment = pc::VideoSegment();
  uint8_t result = 0;
  kit::FossilInit(1, 38400, result);
  if (result != kit::kLineOpened || !kit::FossilCarrier()) {
    std::fprintf(stderr, "output_bench: the line did not open\n");
    return 2;
  }
  const std::string bytes = DisplayBytes();
  kit::remote_active = true;
  const double spans = BestNsPerByte(bytes, true, [&] {
    SendInSpans(bytes);
    pc::SleepFor(0);
    kit::FossilDeinit();
    kit::FossilInit(1, 38400, result);
  });
  const std::string coloured = DisplayBytes(true);
  const double coloured_spans = BestNsPerByte(coloured, true, [&] {
    SendInSpans(coloured);
    pc::SleepFor(0);
    kit::FossilDeinit();
    kit::FossilInit(1, 38400, result);
  });
  const double door = BestNsPerByte(bytes, true, [&] {
    for (char c : bytes) kit::SendChar(uint8_t(c));
    pc::SleepFor(0);  // the program's next wait gives the line the rest
    kit::FossilDeinit();
    kit::FossilInit(1, 38400, result);
  });
  kit::remote_active = false;
  const double local = BestNsPerByte(bytes, false, [&] {
    for (char c : bytes) kit::SendChar(uint8_t(c));
  });
  const double console = BestNsPerByte(bytes, false, [&] {
    for (char c : bytes) pc::ConsoleWrite(uint8_t(c));
  });
  const double floor = BestNsPerByte(bytes, false, [&] {
    for (char c : bytes) StoreForScreenAndLine(uint8_t(c));
  });
  const double plain = BestNsPerByte(bytes, true, [&] {
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n =
          write(line_end, bytes.data() + at, std::min<size_t>(65536, bytes.size() - at));
      if (n <= 0) return;
      at += size_t(n);
    }
  });
  const double ratio = plain / door;
  const double span_ratio = plain / spans;
  std::printf(
      "a %.1f MiB display sent in spans of %zu bytes, as a display file's blocks, to a line on a "
      "loopback TCP socket: %.2f ns a byte (%.0f MB/s): %.2fx the plain writes below (goal: >= "
      "0.5x, %s)\n",
      double(bytes.size()) / (1 << 20), kDisplayBlockBytes, spans, 1e3 / spans, span_ratio,
      bench::Verdict(span_ratio >= 0.5));
  std::printf(
      "  the same with a colour code starting every line, in the same spans: %.2f ns a byte "
      "(%.0f MB/s): %.2fx the plain writes (goal: >= 0.5x, %s)\n",
      coloured_spans, 1e3 / coloured_spans, plain / coloured_spans,
      bench::Verdict(plain / coloured_spans >= 0.5));
  std::printf(
      "a %.1f MiB display sent a byte at a time to a line on a loopback TCP socket: %.2f ns a byte "
      "(%.0f MB/s); the same bytes written to the same kind of socket in 64 KB blocks, as cat "
      "writes them: %.2f ns "
      "a byte (%.0f MB/s): %.2fx the plain writes (goal: >= 0.5x, %s)\n"
      "  of it, SendChar with no caller: %.2f ns a byte; the console alone: %.2f ns a byte\n"
      "  the least a byte-at-a-time path costs, one call a byte storing it for the screen and the "
      "line: %.2f ns a byte, against the %.2f ns a byte that 0.5x the plain writes leaves for "
      "everything\n",
      double(bytes.size()) / (1 << 20), door, 1e3 / door, plain, 1e3 / plain, ratio,
      bench::Verdict(ratio >= 0.5), local, console, floor, 2 * plain);
  kit::FossilDeinit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
  tests::LoopbackConnection connection;
  if (!tests::ConnectOnLoopback(connection)) {
    std::perror("output_bench: loopback connection");
    return 2;
  }
  line_end = connection.near;
  caller_end = connection.far;
  setenv("QUILL_COM1", ("fd:" + std::to_string(line_end)).c_str(), 1);
  for (const char* port : {"QUILL_COM2", "QUILL_COM3", "QUILL_COM4"}) setenv(port, "none", 1);
  setenv("QUILL_CONSOLE", "none", 1);
  pc::RunProgram(argc, argv, Body);
}
