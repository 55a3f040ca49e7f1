// A caller on the loopback, with the door as a whole program: the caller's line is a TCP
// connection handed over as descriptor 3 (QUILL_COM1=fd:3), or a pseudo-terminal on the door's
// standard input and output (QUILL_COM1=stdio); headless, or with the sysop's screen on a
// pseudo-terminal kept drained; the books and display files installed beside a copy of the
// door as a sysop installs them. Measured, each beside its anchor of the same run (the echoes
// and pages sample by sample in turn with cat's, so that both see the same load):
//
//   - the door waiting at the page prompt: processor time and wake-ups of the whole process;
//   - a key to its echo on the line, against cat echoing in the same setting (socket, pty);
//   - "F" to the last byte of the next page, against cat echoing the same number of bytes and
//     a minimal C pager writing a page of as many bytes once a key;
//   - the memory of a visit that is its own, a second node beside it, and what the resident
//     memory is made of;
//   - a long display file to the line, against cat of the same bytes to the same kind of socket.
//
//   caller_bench [idle seconds] [rounds]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_report.h"
#include "bench/process_stats.h"
#include "books/book_file.h"
#include "tests/support/caller_side.h"
#include "tests/support/door_fixture.h"
#include "tests/support/test_directory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::BuildDirectory;
using bench::Verdict;
using tests::Describe;
using tests::Drain;
using tests::LineReader;
using tests::Percentiles;
using tests::Summarise;

constexpr int kBookLines = 1000;
constexpr size_t kLongDisplayBytes = 4 << 20;
constexpr std::string_view kLongDisplayEnd = "END OF THE LONG DISPLAY";
// The reader's prompt ends with the colour its answer is echoed in: the last bytes of a page.
using bench::kPageEnd;
constexpr std::string_view kClear = "\x1b[2J";

// The bench's directory, the tests' temporary one: removed at the end, and by exit on a failure.
std::optional<tests::TestDirectory> scratch;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "caller_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// ---- The door as a sysop installs it ------------------------------------------------------

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) Fail("cannot write " + path.string());
}

// Genesis of kBookLines lines as long as the King James text's.
std::string BookBytes() {
  std::string bytes;
  for (int r = 0; r < kBookLines; ++r) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "%04d And God said, Let there be light: and there was light, and it was good.",
                  r);
    const door::BookRecord record = door::BookLineRecord(kit::Text(line));
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return bytes;
}

// A screen-sized text repeated to kLongDisplayBytes, then its end marker.
std::string LongDisplayBytes() {
  std::string bytes;
  const std::string line =
      "In the beginning God created the heaven and the earth. And the earth was wi\r\n";
  while (bytes.size() + line.size() < kLongDisplayBytes) bytes += line;
  return bytes + std::string(kLongDisplayEnd) + "\r\n";
}

// A caller on COM1 at 38400 with an hour and colour.
std::string DoorSysText() {
  return tests::DoorSys{"COM1:", 38400, "Bench Caller", "Loopback", 10, 60, "GR"}.FileText();
}

struct Installation {
  fs::path root;
  fs::path program;  // the door's copy
  fs::path node;     // holds DOOR.SYS
  fs::path long_display;
};

// The door with its display files and Genesis; with long_display, qly1 is a long .ans file
// instead of the sample screens.
Installation Install(const fs::path& root, bool long_display) {
  const fs::path build = BuildDirectory();
  Installation installation{root, root / "quillery", root / "node1", {}};
  fs::create_directories(installation.node);
  fs::copy_file(build / "quillery", installation.program, fs::copy_options::overwrite_existing);
  for (const char* name :
       {"qly1.kmz", "qly1.asc", "qly2.kmz", "qly2.asc", "qly3.kmz", "qly3.asc"}) {
    if (long_display && std::string_view(name).starts_with("qly1")) continue;
    fs::copy_file(build / name, root / name, fs::copy_options::overwrite_existing);
  }
  if (long_display) {
    installation.long_display = root / "qly1.ans";
    WriteFile(installation.long_display, LongDisplayBytes());
  }
  WriteFile(root / "GEN.qly", BookBytes());
  WriteFile(installation.node / "DOOR.SYS", DoorSysText());
  return installation;
}

// ---- Lines ----------------------------------------------------------------------------------

using Connection = tests::LoopbackConnection;

Connection Loopback() {
  Connection connection;
  if (!tests::ConnectOnLoopback(connection)) Fail("loopback connection");
  return connection;
}

void WriteAll(int fd, std::string_view bytes) {
  if (!bench::WriteAll(fd, bytes)) Fail("write");
}

// A pseudo-terminal master with the size of the PC's screen; its slave's name.
int OpenPseudoTerminal(std::string* slave_name) {
  const int master = tests::OpenPseudoTerminal(slave_name);
  if (master < 0) Fail("pseudo-terminal");
  return master;
}

// ---- Processes ------------------------------------------------------------------------------

struct Door {
  pid_t pid = -1;
  int line = -1;     // the caller's end
  int near = -1;     // the door's end of a socket, kept to change its socket options
  int console = -1;  // the sysop's pseudo-terminal, or -1 when headless
};

// The door with the near end of a connection as descriptor 3 and, unless headless, the sysop's
// screen on a pseudo-terminal.
Door StartDoor(const Installation& installation, bool headless) {
  const Connection connection = Loopback();
  Door door;
  door.line = connection.far;
  door.near = connection.near;
  std::string console_name = "none";
  if (!headless) door.console = OpenPseudoTerminal(&console_name);
  door.pid = fork();
  if (door.pid < 0) Fail("fork");
  if (door.pid == 0) {
    dup2(connection.near, 3);
    setsid();
    const int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    setenv("QUILL_COM1", "fd:3", 1);
    setenv("QUILL_CONSOLE", console_name.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    const std::string program = installation.program.string();
    const std::string node = installation.node.string();
    execl(program.c_str(), program.c_str(), node.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return door;
}

// The door with its line on a raw pseudo-terminal as its standard input and output
// (QUILL_COM1=stdio), as a BBS that runs native doors on a terminal starts it; headless.
Door StartDoorOnPseudoTerminal(const Installation& installation) {
  std::string slave_name;
  Door door;
  door.line = OpenPseudoTerminal(&slave_name);
  door.pid = fork();
  if (door.pid < 0) Fail("fork");
  if (door.pid == 0) {
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    const int null = open("/dev/null", O_RDWR);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(null, 2);
    setenv("QUILL_COM1", "stdio", 1);
    setenv("QUILL_CONSOLE", "none", 1);
    const std::string program = installation.program.string();
    const std::string node = installation.node.string();
    execl(program.c_str(), program.c_str(), node.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return door;
}

void EndDoor(Door& door) {
  int status = 0;
  for (int i = 0; i < 100 && waitpid(door.pid, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (waitpid(door.pid, &status, WNOHANG) == 0) {
    kill(door.pid, SIGTERM);
    waitpid(door.pid, &status, 0);
  }
  close(door.line);
  if (door.near >= 0) close(door.near);
}

// cat with the given descriptor as its standard output (and input, unless input is given).
pid_t StartCat(int output, int input, const char* file) {
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    dup2(input, 0);
    dup2(output, 1);
    if (file != nullptr) {
      execlp("cat", "cat", file, static_cast<char*>(nullptr));
    } else {
      execlp("cat", "cat", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  return pid;
}

// ---- Measurements ---------------------------------------------------------------------------

// Long enough for a program to be back in its wait before the next key comes.
void Pause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

enum class LineKind { kSocket, kPseudoTerminal };

// cat echoing on a line of the same kind as the door's, started before the door is timed so
// that each sample of the door's can be followed by one of cat's: both then see the machine
// as loaded as it is at that moment.
class CatEcho {
 public:
  explicit CatEcho(LineKind kind) {
    int cat_end = -1;
    if (kind == LineKind::kPseudoTerminal) {
      std::string slave_name;
      fd_ = OpenPseudoTerminal(&slave_name);
      cat_end = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios mode{};
      tcgetattr(cat_end, &mode);
      cfmakeraw(&mode);
      tcsetattr(cat_end, TCSANOW, &mode);
    } else {
      const Connection connection = Loopback();
      fd_ = connection.far;
      cat_end = connection.near;
    }
    pid_ = StartCat(cat_end, cat_end, nullptr);
    close(cat_end);
    reader_ = std::make_unique<LineReader>(fd_);
  }
  ~CatEcho() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(fd_);
  }
  CatEcho(const CatEcho&) = delete;
  CatEcho& operator=(const CatEcho&) = delete;

  // Milliseconds from writing bytes to cat until the last of them is back.
  double Time(std::string_view bytes) {
    const auto start = Clock::now();
    WriteAll(fd_, bytes);
    if (!reader_->WaitFor(bytes.substr(bytes.size() - std::min<size_t>(bytes.size(), 16)), 5000)) {
      Fail("cat's echo did not come back");
    }
    return Milliseconds(Clock::now() - start);
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::unique_ptr<LineReader> reader_;
};

struct Paired {
  std::vector<double> door;
  std::vector<double> cat;
  std::vector<double> pager;
};

// The least a pager can do, as a minimal C program does it on a socket like the door's: for
// each Enter read, the page's bytes in one write. Its page has the door's length and ends as the
// door's page does, so that the caller waits for the same last bytes.
class MinimalPager {
 public:
  MinimalPager() {
    const Connection connection = Loopback();
    fd_ = connection.far;
    pid_ = fork();
    if (pid_ < 0) Fail("fork");
    if (pid_ == 0) {
      close(connection.far);
      Serve(connection.near);
    }
    close(connection.near);
    reader_ = std::make_unique<LineReader>(fd_);
  }
  ~MinimalPager() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(fd_);
  }
  MinimalPager(const MinimalPager&) = delete;
  MinimalPager& operator=(const MinimalPager&) = delete;

  // Milliseconds from typing "F" and Enter until the last byte of a page of page_bytes bytes.
  double Time(size_t page_bytes) {
    const std::string size = std::to_string(page_bytes) + "\n";
    WriteAll(fd_, size);  // the page's length first, untimed: the pager makes its page of it
    if (!reader_->WaitFor("ready\n", 5000)) Fail("the pager did not make its page");
    const auto start = Clock::now();
    WriteAll(fd_, "f\r");
    if (!reader_->WaitFor(kPageEnd, 5000)) Fail("the pager's page did not come");
    return Milliseconds(Clock::now() - start);
  }

 private:
  // Writes all of bytes, as a C program's loop does; the pager ends when its caller has gone.
  static void Send(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = write(fd, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) _exit(0);
      bytes.remove_prefix(size_t(written));
    }
  }

  [[noreturn]] static void Serve(int fd) {
    std::string page;
    std::string pending;
    char buffer[256];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) _exit(0);
      for (ssize_t i = 0; i < got; ++i) {
        const char c = buffer[i];
        if (c == '\n') {  // a page length: the page to send from now on
          const size_t length = std::max<size_t>(std::strtoul(pending.c_str(), nullptr, 10),
                                                 kClear.size() + kPageEnd.size());
          page = std::string(kClear) + std::string(length - kClear.size() - kPageEnd.size(), 'x') +
                 std::string(kPageEnd);
          pending.clear();
          Send(fd, "ready\n");
        } else if (c == '\r') {
          Send(fd, page);
        } else if (c >= '0' && c <= '9') {
          pending.push_back(c);
        }
      }
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::unique_ptr<LineReader> reader_;
};

// A key typed at the page prompt and taken back ("f" is echoed "F", backspace "\b \b"), each
// followed by a key typed to cat.
Paired TimeEchoes(Door& door, LineReader& reader, CatEcho& cat, int rounds) {
  Paired samples;
  for (int i = 0; i < rounds; ++i) {
    for (auto [key, echo] : {std::pair<std::string_view, std::string_view>{"f", "F"},
                             std::pair<std::string_view, std::string_view>{"\b", "\b \b"}}) {
      Pause();
      const auto start = Clock::now();
      WriteAll(door.line, key);
      if (!reader.WaitFor(echo, 5000)) Fail("the door's echo did not come");
      samples.door.push_back(Milliseconds(Clock::now() - start));
      Pause();
      samples.cat.push_back(cat.Time("a"));
    }
  }
  return samples;
}

// Pages forward to near the end of the book and back again, timing each page to its last byte;
// with cat given, each page is followed by cat echoing as many bytes as the page had. The
// bytes of the pages are counted into page_bytes.
Paired TimePages(Door& door, LineReader& reader, int rounds, CatEcho* cat = nullptr,
                 size_t* page_bytes = nullptr, MinimalPager* pager = nullptr) {
  Paired samples;
  const int pages_each_way = kBookLines / 18 - 2;
  for (int i = 0; i < rounds; ++i) {
    const bool forward = (i / pages_each_way) % 2 == 0;
    Pause();
    const size_t bytes_before = reader.bytes();
    const auto start = Clock::now();
    WriteAll(door.line, forward ? "f\r" : "b\r");
    if (!reader.WaitFor(kClear, 5000) || !reader.WaitFor(kPageEnd, 5000)) {
      Fail("the next page did not come");
    }
    samples.door.push_back(Milliseconds(Clock::now() - start));
    const size_t bytes = reader.bytes() - bytes_before;
    if (page_bytes != nullptr) *page_bytes = bytes;
    if (cat != nullptr) {
      std::string page(bytes, 'x');
      page.back() = '$';
      Pause();
      samples.cat.push_back(cat->Time(page));
    }
    if (pager != nullptr) {
      Pause();
      samples.pager.push_back(pager->Time(bytes));
    }
  }
  return samples;
}

// A key's echo against cat's in the same setting: the median within the goal's ratio (1.10x
// over a socket, 1.15x over a pseudo-terminal), the 99th percentile within a millisecond.
void PrintEcho(const char* setting, const Percentiles& door, const Percentiles& cat, double goal) {
  const double ratio = door.median_ms / cat.median_ms;
  std::printf(
      "key -> echo over a %s: %s keys\n  cat in the same setting: %s\n  median %.2fx cat "
      "(goal: <= %.2fx, %s), p99 %.3f ms (goal: <= 1 ms, %s)\n",
      setting, Describe(door).c_str(), Describe(cat).c_str(), ratio, goal, Verdict(ratio <= goal),
      door.p99_ms, Verdict(door.p99_ms <= 1.0));
}

// The door's memory with a second node beside it, waiting at its first question with the
// sysop's screen too, so that the program's own pages count as shared, as on any BBS with more
// than one node: alone, a static program's every page would count as the node's own. The goal
// is judged on the node's own memory (Private_Clean + Private_Dirty), what one more node adds.
void PrintMemory(const Installation& installation, pid_t pid, const char* when,
                 long long goal_kb = 1800) {
  Door second = StartDoor(installation, false);
  bool second_waits = false;
  {
    Drain drain(second.console);
    LineReader reader(second.line);
    second_waits = reader.WaitFor("(Y/N)? ");
    if (second_waits) std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const long long hwm = bench::StatusKb(pid, "VmHWM");
    const bench::MemoryShare share = bench::ReadMemoryShare(pid);
    std::printf(
        "memory %s, a second node beside it%s: its own (Private_Clean + Private_Dirty) %lld kB = "
        "%.2f MB (goal: <= %lld kB, %s); PSS %lld kB; peak resident (VmHWM, shared pages "
        "included) %lld kB\n",
        when, second_waits ? "" : " (which did not start: shared pages count as its own)",
        share.private_kb, double(share.private_kb) / 1024.0, goal_kb,
        Verdict(share.private_kb >= 0 && share.private_kb <= goal_kb), share.pss_kb, hwm);
    std::map<std::string, bench::Resident> parts = bench::ResidentByMapping(pid);
    std::vector<std::pair<std::string, bench::Resident>> sorted(parts.begin(), parts.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second.rss_kb > b.second.rss_kb; });
    std::printf("  resident now, by mapping (kB resident / kB its own):\n");
    long long shared_kb = 0;
    long long private_kb = 0;
    for (const auto& [name, resident] : sorted) {
      if (resident.rss_kb == 0) continue;
      std::printf("    %-28s %6lld / %6lld\n", name.c_str(), resident.rss_kb, resident.private_kb);
      shared_kb += resident.rss_kb - resident.private_kb;
      private_kb += resident.private_kb;
    }
    std::printf(
        "  shared with the second node and other processes: %lld kB; its own, what one more node "
        "adds: %lld kB\n",
        shared_kb, private_kb);
    kill(second.pid, SIGTERM);
    EndDoor(second);
  }
  close(second.console);
}

// One visit: into Genesis, quiet at the page prompt, keys, pages, memory, then out again. A
// headless visit on a socket measures against the goals; on a pseudo-terminal only the echo;
// with the sysop watching, what watching costs.
bool MeasureVisit(const Installation& installation, int idle_seconds, int rounds, LineKind kind,
                  bool headless) {
  Door door = kind == LineKind::kPseudoTerminal ? StartDoorOnPseudoTerminal(installation)
                                                : StartDoor(installation, headless);
  std::unique_ptr<Drain> drain;
  if (!headless) drain = std::make_unique<Drain>(door.console);
  LineReader reader(door.line);
  const char* setting = kind == LineKind::kPseudoTerminal ? "raw pseudo-terminal (headless)"
                        : headless                        ? "loopback TCP socket (headless)"
                                   : "loopback TCP socket, the sysop watching";
  std::printf("-- a visit on a %s\n", setting);
  // The space bar for the greeting screen is typed ahead: that screen's text comes in pieces.
  const bool into_genesis = reader.WaitFor("(Y/N)? ") && (WriteAll(door.line, "n\r "), true) &&
                            reader.WaitFor("Book Set? ") && (WriteAll(door.line, "o\r"), true) &&
                            reader.WaitFor(" or ") && (WriteAll(door.line, "1\r"), true) &&
                            reader.WaitFor(kPageEnd);
  if (!into_genesis) {
    std::fprintf(stderr, "caller_bench: the visit did not reach Genesis\n");
    kill(door.pid, SIGTERM);
    EndDoor(door);
    return false;
  }

  if (kind == LineKind::kSocket) {
    // Let the screen settle before measuring the quiet.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const bench::IdleCost idle = bench::MeasureIdle(door.pid, idle_seconds);
    std::printf(
        "waiting at the page prompt over %.1f s: %.4f%% of a core, %.2f wake-ups a second, whole "
        "process (goal: <= 0.02%% and <= 1/s, %s)\n",
        idle.seconds, idle.cpu_percent, idle.wakeups,
        Verdict(idle.cpu_percent <= 0.02 && idle.wakeups <= 1.0));
  }

  // A node that has shown its caller a page and waits for the next key: what each such node
  // costs a BBS, the goal of a waiting node.
  if (kind == LineKind::kSocket && headless) {
    PrintMemory(installation, door.pid, "of a node waiting at its page (headless)", 110);
  }

  CatEcho cat(kind);
  const Paired echoes = TimeEchoes(door, reader, cat, rounds);
  PrintEcho(setting, Summarise(echoes.door), Summarise(echoes.cat),
            kind == LineKind::kPseudoTerminal ? 1.15 : 1.10);

  if (kind == LineKind::kSocket) {
    size_t page_bytes = 0;
    MinimalPager pager;
    const Paired paged = TimePages(door, reader, rounds, &cat, &page_bytes, &pager);
    const Percentiles pages = Summarise(paged.door);
    const Percentiles cat_pages = Summarise(paged.cat);
    const Percentiles pager_pages = Summarise(paged.pager);
    const double ratio = cat_pages.median_ms / pages.median_ms;
    const double pager_ratio = pager_pages.median_ms / pages.median_ms;
    std::printf(
        "\"F\" (or \"B\") -> last byte of the next page (about %zu bytes): %s pages\n  cat echoing "
        "the same bytes: %s\n  a minimal C pager writing as many bytes once a key: %s\n  %.0f "
        "pages a second, %.2fx cat's %.0f (goal: >= 0.5x, %s), %.2fx the pager's %.0f (goal: >= "
        "0.7x, %s)\n",
        page_bytes, Describe(pages).c_str(), Describe(cat_pages).c_str(),
        Describe(pager_pages).c_str(), 1000.0 / pages.median_ms, ratio,
        1000.0 / cat_pages.median_ms, Verdict(ratio >= 0.5), pager_ratio,
        1000.0 / pager_pages.median_ms, Verdict(pager_ratio >= 0.7));

    // A BBS that leaves Nagle's algorithm on: a page that left in pieces would wait for the
    // caller's delayed acknowledgement.
    const int off = 0;
    setsockopt(door.near, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
    std::printf(
        "  the same on a socket with Nagle's algorithm left on (no TCP_NODELAY): %s pages\n",
        Describe(Summarise(TimePages(door, reader, std::min(rounds, 20)).door)).c_str());
  }

  if (!headless) PrintMemory(installation, door.pid, "of a visit with the sysop watching");

  if (kind == LineKind::kPseudoTerminal) {
    kill(door.pid, SIGHUP);
    EndDoor(door);
    return true;
  }
  WriteAll(door.line, "r\r");
  const bool out = reader.WaitFor(" or ") && (WriteAll(door.line, "r\r"), true) &&
                   reader.WaitFor("Book Set? ") && (WriteAll(door.line, "q\r"), true);
  if (!out) std::fprintf(stderr, "caller_bench: the visit did not end by its menus\n");
  EndDoor(door);
  return out;
}

// The long display file from the answer to the screen-reader question to its last byte.
double DoorOutputRate(const Installation& installation, bool headless) {
  Door door = StartDoor(installation, headless);
  std::unique_ptr<Drain> drain;
  if (!headless) drain = std::make_unique<Drain>(door.console);
  LineReader reader(door.line);
  if (!reader.WaitFor("(Y/N)? ")) Fail("the door never asked its first question");
  const auto start = Clock::now();
  WriteAll(door.line, "n\r");
  if (!reader.WaitFor(kLongDisplayEnd, 120000)) Fail("the long display did not come");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!headless)
    PrintMemory(installation, door.pid, "after the long display, with the sysop watching");
  kill(door.pid, SIGTERM);
  EndDoor(door);
  return double(fs::file_size(installation.long_display)) / seconds;
}

double CatOutputRate(const Installation& installation) {
  const Connection connection = Loopback();
  const auto start = Clock::now();
  const std::string file = installation.long_display.string();
  const pid_t cat = StartCat(connection.near, connection.near, file.c_str());
  close(connection.near);
  LineReader reader(connection.far);
  if (!reader.WaitFor(kLongDisplayEnd, 120000)) Fail("cat's output did not come");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  waitpid(cat, nullptr, 0);
  close(connection.far);
  return double(fs::file_size(installation.long_display)) / seconds;
}

void MeasureOutput(const Installation& installation) {
  const double watched = DoorOutputRate(installation, false);
  const double headless = DoorOutputRate(installation, true);
  const double cat = CatOutputRate(installation);
  std::printf(
      "long output (%.1f MiB display file) to the line: %.1f MB/s headless, %.1f MB/s with the "
      "sysop watching; cat of the same bytes to the same kind of socket: %.1f MB/s (headless "
      "%.2fx cat; goal: >= 0.5x, %s)\n",
      double(kLongDisplayBytes) / (1 << 20), headless / 1e6, watched / 1e6, cat / 1e6,
      headless / cat, Verdict(headless / cat >= 0.5));
}

}  // namespace

int main(int argc, char** argv) {
  const int idle_seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  signal(SIGPIPE, SIG_IGN);
  scratch.emplace();
  const fs::path root = scratch->path();
  // An installation each, so that no visit starts at the reading place another left.
  bool ok =
      MeasureVisit(Install(root / "socket", false), idle_seconds, rounds, LineKind::kSocket, true);
  ok = MeasureVisit(Install(root / "pty", false), idle_seconds, rounds, LineKind::kPseudoTerminal,
                    true) &&
       ok;
  ok = MeasureVisit(Install(root / "watched", false), idle_seconds, rounds, LineKind::kSocket,
                    false) &&
       ok;
  MeasureOutput(Install(root / "long", true));
  scratch.reset();
  return ok ? 0 : 1;
}
