// Nodes on two hosts sharing their reading places through one directory of a network file
// system: QUILL_HOST_A and QUILL_HOST_B name that directory as each host mounts it. Run by
// tools/test-hosts.sh (make test-hosts), which builds the hosts, the file system and the mounts;
// run without them, every test fails.
//
// With QUILL_HOSTS_CACHED=1 the mounts keep the client's caches on: what goes wrong then (an
// old place shown, a caller lost or added twice) is counted and printed, not failed on, to show
// what the mount options prevent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "books/reading_place.h"
#include "kit/session/reset.h"
#include "kit/session/state.h"
#include "pc/core/settings.h"
#include "pc/machine.h"
#include "tests/support/door_fixture.h"
#include "tests/support/processes_at_once.h"
#include "tests/support/pty_process.h"
#include "tests/support/reading_place_record.h"
#include "tests/support/screen_wait.h"
#include "tests/support/test_directory.h"
#include "tests/support/vterm_screen.h"

namespace tests {
namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

bool Cached() {
  return Setting("QUILL_HOSTS_CACHED") == "1";
}

std::string EarlierRecords(int count) {
  std::string bytes;
  bytes.reserve(size_t(count) * 45);
  for (int r = 0; r < count; ++r)
    bytes += tests::ReadingPlaceRecord("CALLER " + std::to_string(r), r);
  return bytes;
}

// The callers something went wrong for: failed on with the caches off, printed with them on.
struct Faults {
  std::set<int> lost;   // no place kept, or none left where the caller returned
  std::set<int> twice;  // more than one record
  std::set<int> stale;  // shown another place than the one left
  bool earlier_changed = false;
  void Judge(const std::string& what) const {
    std::printf("%s%s: %zu lost, %zu twice, %zu stale, earlier records %s\n",
                Cached() ? "page cache on (reported, not failed on): " : "", what.c_str(),
                lost.size(), twice.size(), stale.size(),
                earlier_changed ? "CHANGED" : "unchanged byte for byte");
    std::fflush(stdout);
    if (Cached()) return;
    EXPECT_TRUE(lost.empty());
    EXPECT_TRUE(twice.empty());
    EXPECT_TRUE(stale.empty());
    EXPECT_FALSE(earlier_changed);
  }
};

class HostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts_ = {Setting("QUILL_HOST_A"), Setting("QUILL_HOST_B")};
    ASSERT_FALSE(hosts_[0].empty() || hosts_[1].empty())
        << "QUILL_HOST_A and QUILL_HOST_B must name one directory as two hosts mount it: run "
           "make test-hosts";
    std::remove((hosts_[0] + "/GEN.usr").c_str());
  }
  void TearDown() override { std::remove((hosts_[0] + "/GEN.usr").c_str()); }

  // Callers and visitors take the hosts in turn, and the other one when they come back.
  const std::string& Host(int caller, int round) const {
    return hosts_[size_t(caller + round) % 2];
  }

  std::vector<std::string> hosts_;
};

// Exit codes of a caller's process.
enum CallerResult { kAsWanted = 0, kNotKept = 1, kOtherPlace = 2 };

// One caller's choice of the book on a node of the host: the lookup (and add), then the
// write-back of the page left at. expected: the place the caller left on its last visit, or
// -1 for a caller new to the book.
CallerResult CallerVisit(const std::string& host, const std::string& node, int caller, int records,
                         int expected, int leaves_at) {
  pc::ResetMachine();
  kit::ResetKit();
  door::ResetReadingPlace();
  setenv("QUILL_CONSOLE", "none", 1);
  setenv("QUILL_DATA", host.c_str(), 1);
  pc::LoadMachineSettings();
  kit::door_directory = kit::Text(node);
  kit::program_tag = "QLY";
  kit::user_name = kit::Text("NEW CALLER " + std::to_string(caller));
  door::current_book = "GEN";
  const kit::Text file = door::ReadingPlaceFileName();
  door::OpenReadingPlace(file);
  const int32_t index = door::reading_place_index;
  const bool as_wanted =
      index >= records && (expected < 0 || door::reading_place.position == expected);
  door::WriteReadingPlace(file, leaves_at);
  return index < 0 ? kNotKept : as_wanted ? kAsWanted : kOtherPlace;
}

// 64 callers choose a book at once, 32 on each host, while its file holds 100,000 records;
// then each comes back on the other host: each finds the place it left, once, and no earlier
// record changes.
TEST_F(HostsTest, SixtyFourCallersAddAtOnceAndFindTheirPlacesOnTheOtherHost) {
  constexpr int kRecords = 100000;
  constexpr int kCallers = 64;
  const std::string earlier = EarlierRecords(kRecords);
  WriteWholeFile(hosts_[0] + "/GEN.usr", earlier);

  TestDirectory node;  // the nodes' log
  Faults faults;
  for (int round = 0; round < 2; ++round) {
    tests::ProcessesAtOnce callers(kCallers, [&](int caller) {
      return int(CallerVisit(Host(caller, round), node.Dos(), caller, kRecords,
                             round == 0 ? -1 : 1000 + caller, 1000 * (round + 1) + caller));
    });
    callers.Start();
    const std::vector<int> results = callers.Wait();
    for (int caller = 0; caller < kCallers; ++caller) {
      const int result = results[size_t(caller)];
      if (result == kOtherPlace) faults.stale.insert(caller);
      if (result != kAsWanted && result != kOtherPlace) faults.lost.insert(caller);
    }
  }
  // The places not kept, as the nodes' log tells them.
  std::istringstream log(node.Exists("QLY.log") ? node.Read("QLY.log") : "");
  for (std::string line; std::getline(log, line);) {
    if (line.find("Not Kept") != std::string::npos) std::printf("log: %s\n", line.c_str());
  }

  const std::string file = ReadWholeFile(hosts_[1] + "/GEN.usr");
  faults.earlier_changed = file.compare(0, earlier.size(), earlier) != 0;
  std::map<std::string, std::vector<int32_t>> places;
  for (size_t at = earlier.size(); at + 45 <= file.size(); at += 45) {
    door::ReadingPlace place =
        door::UnpackReadingPlace(reinterpret_cast<const uint8_t*>(&file[at]));
    places[place.name.text().str()].push_back(place.position);
  }
  for (int caller = 0; caller < kCallers; ++caller) {
    const std::vector<int32_t>& kept = places["NEW CALLER " + std::to_string(caller)];
    if (kept.size() > 1) faults.twice.insert(caller);
    if (kept.empty() || kept[0] != 2000 + caller) faults.lost.insert(caller);
  }
  faults.Judge("64 callers over 100,000 records, back on the other host");
}

// A caller's whole visit on one node: the screens a caller sees, on a terminal of its own.
class Visit {
 public:
  Visit(const std::string& program, const std::string& node, const std::string& data) {
    ProcessOptions options;
    options.program = program;
    options.arguments = {node};
    options.working_directory = node;
    options.environment = {{"QUILL_TIMER", "off"}, {"QUILL_DATA", data}};
    started_ = door_.Start(options);
  }
  bool started() const { return started_; }

  bool When(const std::string& text, const std::string& keys) {
    if (!WaitForText(door_, screen_, text, 60000)) {
      ADD_FAILURE() << "waiting for " << text << "\n" << screen_.Text();
      return false;
    }
    return door_.Write(keys);
  }
  bool ToGenesis() {
    return When("Are you blind (Y/N)?", "n\r") && When("Press the SPACE bar to continue", " ") &&
           When("Please Select A Book Set?", "o\r") && When("(1-39 or R)?", "1\r");
  }
  // The first line of the page the reader opens the book at, once its prompt is there.
  std::string FirstPage() {
    if (!PumpUntil(
            door_, screen_, [&] { return screen_.RowText(22).ends_with("Return?"); }, 60000)) {
      ADD_FAILURE() << "no reader prompt\n" << screen_.Text();
      return "";
    }
    return screen_.RowText(2);
  }
  // Pages forward: whether the next page shows, starting with that line.
  bool Forward(const std::string& first_line) {
    if (!door_.Write("f\r")) return false;
    if (PumpUntil(
            door_, screen_, [&] { return screen_.RowText(2) == first_line; }, 60000)) {
      return true;
    }
    ADD_FAILURE() << "waiting for a page starting with " << first_line << "\n" << screen_.Text();
    return false;
  }
  bool ToTheEnd() {
    if (!(When("Return?", "r\r") && When("(1-39 or R)?", "r\r") &&
          When("Please Select A Book Set?", "q\r"))) {
      return false;
    }
    std::optional<ExitStatus> status = WaitForExit(door_, screen_, 60000);
    return status.has_value() && status->exited && status->code == 0;
  }

 private:
  PtyProcess door_;
  VtermScreen screen_{80, 25, VtermScreen::Encoding::kUtf8, VtermScreen::AlternateScreen::kIgnore};
  bool started_ = false;
};

std::string PageLine(int position) {
  char line[16];
  std::snprintf(line, sizeof line, "Line %03d", position);
  return line;
}

// 16 whole visits at once, 8 on each host, to a book whose file holds 1,000,000 records: each
// caller pages on a different number of pages and leaves; back at once on the other host, each
// opens the book at the page it left.
TEST_F(HostsTest, SixteenVisitsResumeAtTheirPagesOnTheOtherHost) {
  constexpr int kRecords = 1000000;
  constexpr int kVisits = 16;
  constexpr int kPageLines = 18;
  DoorFixture fixture;
  const std::string program = fixture.InstallProgram("quillery");
  fixture.InstallDisplayFiles();
  ASSERT_TRUE(fixture.MakeBook("GEN", NumberedLines(100)));
  std::vector<std::string> nodes;
  for (int v = 0; v < kVisits; ++v) {
    DoorSys door_sys;
    door_sys.name = "Visitor " + std::to_string(v);
    nodes.push_back(fixture.MakeNode("node" + std::to_string(v), door_sys));
  }
  const std::string earlier = EarlierRecords(kRecords);
  WriteWholeFile(hosts_[0] + "/GEN.usr", earlier);
  auto pages_on = [](int v) { return 1 + v % 4; };

  Faults faults;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<Visit>> visits;
    for (int v = 0; v < kVisits; ++v) {
      visits.push_back(std::make_unique<Visit>(program, nodes[size_t(v)], Host(v, round)));
      ASSERT_TRUE(visits.back()->started());
    }
    for (auto& visit : visits) ASSERT_TRUE(visit->ToGenesis());
    for (int v = 0; v < kVisits; ++v) {
      const std::string wanted = PageLine(round == 0 ? 0 : pages_on(v) * kPageLines);
      const std::string shown = visits[size_t(v)]->FirstPage();
      if (shown != wanted) {
        faults.stale.insert(v);
        std::printf("visitor %d, round %d: opened at %s, not %s\n", v, round, shown.c_str(),
                    wanted.c_str());
      }
    }
    if (round == 0) {
      for (int page = 1; page <= 4; ++page) {
        for (int v = 0; v < kVisits; ++v) {
          if (pages_on(v) < page) continue;
          ASSERT_TRUE(visits[size_t(v)]->Forward(PageLine(page * kPageLines)));
        }
      }
    }
    for (auto& visit : visits) EXPECT_TRUE(visit->ToTheEnd());
  }

  const std::string file = ReadWholeFile(hosts_[1] + "/GEN.usr");
  faults.earlier_changed = file.compare(0, earlier.size(), earlier) != 0;
  std::map<std::string, int> records_of;
  for (size_t at = earlier.size(); at + 45 <= file.size(); at += 45) {
    ++records_of
        [door::UnpackReadingPlace(reinterpret_cast<const uint8_t*>(&file[at])).name.text().str()];
  }
  for (int v = 0; v < kVisits; ++v) {
    const int count = records_of["VISITOR " + std::to_string(v)];
    if (count == 0) faults.lost.insert(v);
    if (count > 1) faults.twice.insert(v);
  }
  faults.Judge("16 whole visits over 1,000,000 records, back on the other host");
}

}  // namespace
}  // namespace tests
