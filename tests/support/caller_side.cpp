/*
 * Plumbing for timing a program from the caller's side. A connected socket pair or a
 * pseudo-terminal gives the program its line and screen, LineReader consumes what comes back until
 * an expected text has passed, and Drain empties a descriptor on its own thread meanwhile. The
 * timings gathered around these calls end in Summarise, on which Median builds and whose result
 * Describe prints. Descriptors handed out here are the caller's to close.
 */
#include "tests/support/caller_side.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace tests {

using Clock = std::chrono::steady_clock;

// A short write goes on with the remainder and an interrupted one is tried again; any other
// failure ends it, when part of the bytes may already be out.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(size_t(written));
  }
  return true;
}

bool ConnectOnLoopback(LoopbackConnection& connection) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0, so bind lets the kernel pick a free one, and getsockname writes it back
  // into address for the connect below.
  const bool listening = listener >= 0 &&
                         bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                         listen(listener, 1) == 0 &&
                         getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  int far = listening ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  // One thread can play both ends: the kernel completes the handshake from the listen backlog, so
  // connect returns before accept4 is called.
  if (far >= 0 && connect(far, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    close(far);
    far = -1;
  }
  const int near = far >= 0 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  if (listener >= 0) close(listener);
  if (near < 0) {
    if (far >= 0) close(far);
    return false;
  }
  const int on = 1;
  setsockopt(near, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  connection = LoopbackConnection{near, far};
  return true;
}

// What follows a match stays in received_ for the next call, and that is searched before the
// deadline is looked at, so text already read is found even with a timeout of 0.
bool LineReader::WaitFor(std::string_view text, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const size_t found = received_.find(text);
    if (found != std::string::npos) {
      received_.erase(0, found + text.size());
      return true;
    }
    // Only a tail that could start the text is worth keeping.
    if (received_.size() > text.size()) received_.erase(0, received_.size() - text.size());
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, int(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got <= 0) return false;
    bytes_ += size_t(got);
    received_.append(buffer, size_t(got));
  }
}

int OpenPseudoTerminal(std::string* slave_name) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    close(master);
    return -1;
  }
  // The size is set on the master before the name is given out, so a program opening the slave
  // finds 25 rows from the start.
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  *slave_name = ptsname(master);
  return master;
}

Drain::Drain(int fd) : fd_(fd), thread_([this] { Run(); }) {}

// The thread reads fd_ until the join, so the descriptor must stay open for as long as the Drain
// lives.
Drain::~Drain() {
  stop_ = true;
  thread_.join();
}

// Until told to stop: a master whose slave the program has not opened yet (or has closed)
// reads as hung up, and a drain that gave up then would leave the program's next writes to its
// screen blocked for good.
void Drain::Run() {
  char buffer[4096];
  while (!stop_) {
    pollfd ready{fd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stop_ on a silent descriptor; the pause below keeps a
    // hung-up one, which polls as ready at once, from spinning.
    if (poll(&ready, 1, 50) > 0 && read(fd_, buffer, sizeof buffer) <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

Percentiles Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  Percentiles result;
  result.count = samples.size();
  if (samples.empty()) return result;
  // Integer indexes into the sorted samples: 200 of them give 100, 180 and 198. With 10, p99 falls
  // on index 9, the maximum, and an even count takes the upper of the two middle values as median.
  result.median_ms = samples[samples.size() / 2];
  result.p90_ms = samples[samples.size() * 9 / 10];
  result.p99_ms = samples[samples.size() * 99 / 100];
  result.max_ms = samples.back();
  return result;
}

std::string Describe(const Percentiles& p) {
  char text[200];
  std::snprintf(text, sizeof text, "median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms over %zu",
                p.median_ms, p.p90_ms, p.p99_ms, p.max_ms, p.count);
  return text;
}

double Median(std::vector<double> samples) {
  return Summarise(std::move(samples)).median_ms;
}

}  // namespace tests
