// screenshots: the pictures of the README, made from the door's real output. The door runs a
// visit as a whole program, its caller on a socket and its own terminal as the sysop's; both
// are read through the test terminal, and each screen's cells are written as PC text video
// memory (a .bin file: character and attribute per cell), which ansilove renders.
//
//   screenshots OUTPUT_DIR     writes greeting.bin, book-sets.bin, old-testament.bin,
//                              genesis.bin and sysop.bin
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "pc/bios/cp437.h"
#include "tests/support/door_fixture.h"
#include "tests/support/pty_process.h"
#include "tests/support/vterm_screen.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWaitMs = 15000;

// The PC's sixteen colours as a VGA shows them, in attribute order.
constexpr int kPalette[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                 {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                 {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                 {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

// Gives a PC colour from 0 to 15: the caller's default, the translated number for the sixteen
// palette colours, or else the nearest entry of kPalette.
int PcColour(const tests::VtermScreen::Colour& colour, int default_colour) {
  if (colour.is_default) return default_colour;
  // The terminal's palette numbers red 1 and blue 4; the PC's the other way round.
  static constexpr int kFromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (colour.indexed && colour.index >= 0 && colour.index < 16) {
    // The low eight are translated and the bright half keeps its offset: 9, bright red, gives
    // kFromAnsi[1] + 8 = 12.
    return kFromAnsi[colour.index % 8] + (colour.index >= 8 ? 8 : 0);
  }
  int best = 0;
  // Negative until the first entry has been measured. The later comparison is strict, so a tie
  // keeps the lower number. RGB 0, 0, 200 is 900 from entry 1 and 40000 from entry 0, and gives 1.
  long best_distance = -1;
  for (int c = 0; c < 16; ++c) {
    const long r = colour.red - kPalette[c][0];
    const long g = colour.green - kPalette[c][1];
    const long b = colour.blue - kPalette[c][2];
    const long distance = r * r + g * g + b * b;
    if (best_distance < 0 || distance < best_distance) {
      best = c;
      best_distance = distance;
    }
  }
  return best;
}

// Two bytes a cell, row by row, with no header: an 80 by 25 screen gives 4000 bytes, and its width
// is not recorded.
bool WriteBin(const tests::VtermScreen& screen, const std::string& path) {
  std::string cells;
  for (int row = 0; row < screen.rows(); ++row) {
    for (int column = 0; column < screen.columns(); ++column) {
      const tests::VtermScreen::Cell cell = screen.CellAt(column, row);
      int ch = pc::UnicodeToCp437(cell.ch);
      if (ch < 0x20) ch = ' ';
      int foreground = PcColour(cell.foreground, 7);
      int background = PcColour(cell.background, 0) & 7;
      // Bold belongs to the text colour, so it is applied before the swap. Bold reversed grey on
      // black goes from 7 to 15, swaps to 0 on 15, and is packed as 0x70 once the mask cuts 15 to
      // 7.
      if (cell.bold && foreground < 8) foreground += 8;
      if (cell.reverse) std::swap(foreground, background);
      cells.push_back(char(ch));
      cells.push_back(char((background & 7) << 4 | (foreground & 15)));
    }
  }
  std::ofstream out(path, std::ios::binary);
  out << cells;
  return bool(out);
}

// Feeds the caller's screen from the socket and the sysop's from the door's terminal. It owns
// neither the descriptor nor the door: main closes the one and must keep the other alive during
// the visit.
class Visit {
 public:
  Visit(int caller_fd, tests::PtyProcess& door)
      : caller_fd_(caller_fd), door_(door), caller_(80, 25, tests::VtermScreen::Encoding::kCp437) {}

  tests::VtermScreen& caller() { return caller_; }
  tests::VtermScreen& sysop() { return sysop_; }

  // The condition is tested before anything is read, so text already on the screen returns at
  // once. It is tested again after each round of input; when time runs out, both screens go to
  // standard error.
  bool Until(const std::function<bool()>& condition, const char* what) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!condition()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        std::fprintf(stderr, "screenshots: waiting for %s\n%s\n--- sysop ---\n%s", what,
                     caller_.Text().c_str(), sysop_.Text().c_str());
        return false;
      }
      // Both sides are read whichever one the condition is about, since a door blocked on an
      // undrained terminal or socket could not reach its next prompt.
      pollfd fds[2] = {{caller_fd_, POLLIN, 0}, {door_.master_fd(), POLLIN, 0}};
      if (poll(fds, 2, int(left.count())) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        char buffer[4096];
        const ssize_t count = read(caller_fd_, buffer, sizeof buffer);
        if (count > 0) caller_.Feed(std::string_view(buffer, size_t(count)));
      }
      if (fds[1].revents & POLLIN) {
        sysop_.Feed(door_.Read(0));
        door_.Write(sysop_.TakeReplies());
      }
    }
    return true;
  }

  bool When(const std::string& text, const std::string& keys) {
    if (!Until([&] { return caller_.Contains(text); }, text.c_str())) return false;
    return write(caller_fd_, keys.data(), keys.size()) == ssize_t(keys.size());
  }

 private:
  int caller_fd_;
  tests::PtyProcess& door_;
  tests::VtermScreen caller_;
  tests::VtermScreen sysop_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshots OUTPUT_DIR\n");
    return 2;
  }
  const std::string out = argv[1];
  std::filesystem::create_directories(out);

  tests::DoorFixture fixture;
  const std::string program = fixture.InstallProgram("quillery");
  fixture.InstallDisplayFiles();
  for (const auto& entry : std::filesystem::directory_iterator(QUILL_BINARY_DIR)) {
    if (entry.path().extension() == ".qly") {
      std::filesystem::copy_file(entry.path(), fixture.Path(entry.path().filename()));
    }
  }
  tests::DoorSys door_sys;
  door_sys.port = "COM1:";
  door_sys.name = "Ada Lovelace";
  door_sys.location = "London";
  door_sys.security = 30;
  const std::string node = fixture.MakeNode("node1", door_sys);

  int ends[2];
  // Close-on-exec keeps the socket ends from slipping into the door by themselves; the inherited
  // option passes one on as descriptor 3, the number QUILL_COM1 names.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 1;
  tests::PtyProcess door;
  tests::ProcessOptions options;
  options.program = program;
  options.arguments = {node};
  options.working_directory = fixture.dir();
  options.environment = {{"QUILL_COM1", "fd:3"}, {"QUILL_CONSOLE", "auto"}};
  options.inherited = {{ends[1], 3}};
  if (!door.Start(options)) {
    std::fprintf(stderr, "screenshots: %s\n", door.error().c_str());
    return 1;
  }
  // With this copy closed the door's side holds the other end alone, so its exit shows as end of
  // file on ends[0].
  close(ends[1]);

  Visit visit(ends[0], door);
  const auto shot = [&](tests::VtermScreen& screen, const char* name) {
    return WriteBin(screen, out + "/" + name + ".bin");
  };
  // The chain stops at the first step that fails. Each picture is taken between the wait for its
  // screen and the keys that would change it, so the order matters.
  bool done =
      visit.When("Are you blind (Y/N)?", "n\r") &&
      visit.Until([&] { return visit.caller().Contains("Press the SPACE bar"); }, "the greeting") &&
      shot(visit.caller(), "greeting") && visit.When("Press the SPACE bar", " ") &&
      visit.Until([&] { return visit.caller().Contains("Please Select A Book Set?"); },
                  "the book-set menu") &&
      shot(visit.caller(), "book-sets") && visit.When("Please Select A Book Set?", "o\r") &&
      visit.Until([&] { return visit.caller().Contains("(1-39 or R)?"); }, "the book list") &&
      shot(visit.caller(), "old-testament") && visit.When("(1-39 or R)?", "1\r") &&
      visit.Until(
          [&] {
            // The two screens are fed separately, and one may lag behind the other, so the prompt
            // has to be on both before either picture is taken.
            return visit.caller().Contains("Return?") &&
                   visit.sysop().Contains("In the beginning") &&
                   visit.sysop().Contains("Ada Lovelace") && visit.sysop().Contains("Return?");
          },
          "Genesis on both screens") &&
      shot(visit.caller(), "genesis") && shot(visit.sysop(), "sysop") &&
      visit.When("Return?", "r\r") && visit.When("(1-39 or R)?", "r\r") &&
      visit.When("Please Select A Book Set?", "q\r");
  // The socket stays open during this wait, so the door does not see its caller hang up early.
  if (done) door.WaitForExit(kWaitMs);
  close(ends[0]);
  return done ? 0 : 1;
}
