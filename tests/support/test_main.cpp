// The main of every test binary: GoogleTest's, with a check that no test leaves a descriptor or
// a thread behind. From the second repetition on (--gtest_repeat=2), when whatever a process
// makes once (the wait's wake pipe, a boot's ready pipe) is already there, a test that ends
// with more descriptors or threads than it started with is named, and the binary fails.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

int CountEntries(const char* directory) {
  DIR* dir = opendir(directory);
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

class LeakCheck : public ::testing::EmptyTestEventListener {
 public:
  bool leaked() const { return leaked_; }

 private:
  void OnTestIterationStart(const ::testing::UnitTest&, int iteration) override {
    checking_ = iteration > 0;
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    descriptors_ = CountEntries("/proc/self/fd");
    threads_ = CountEntries("/proc/self/task");
  }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!checking_) return;
    const int descriptors = CountEntries("/proc/self/fd") - descriptors_;
    const int threads = CountEntries("/proc/self/task") - threads_;
    if (descriptors <= 0 && threads <= 0) return;
    std::printf("[  LEAKED  ] %s.%s left %d descriptor(s) and %d thread(s) behind\n",
                test.test_suite_name(), test.name(), descriptors > 0 ? descriptors : 0,
                threads > 0 ? threads : 0);
    leaked_ = true;
  }

  bool checking_ = false;
  bool leaked_ = false;
  int descriptors_ = 0;
  int threads_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto* leak_check = new LeakCheck;  // owned by the listener list
  ::testing::UnitTest::GetInstance()->listeners().Append(leak_check);
  const int result = RUN_ALL_TESTS();
  return result != 0 ? result : leak_check->leaked() ? 1 : 0;
}
