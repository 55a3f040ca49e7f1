/*
 * Checks name conversion and wildcard matching as pure string functions, from tables of cases, and
 * LookUpName against real files. The lookup tests build a small tree under a test directory, then
 * compare the error, the exists flag and the resolved path. They need a file system that tells
 * upper from lower case.
 */
#include "pc/dos/dos_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_directory.h"

namespace pc {
namespace {

struct Conversion {
  const char* from;
  const char* to;
};

TEST(DosNamesTest, PosixNameTurnsSeparatorsAndDropsTheDrive) {
  const Conversion cases[] = {
      {"\\opt\\q\\quillery", "/opt/q/quillery"},
      {"data/qly\\door.sys", "data/qly/door.sys"},
      {"C:\\BBS\\DOOR.SYS", "/BBS/DOOR.SYS"},
      {"c:/bbs", "/bbs"},
      {"C:", "C:"},  // no separator: not a drive prefix here
      {"dir\\\\door.sys", "dir//door.sys"},
  };
  for (const Conversion& c : cases) EXPECT_EQ(PosixName(c.from), c.to) << c.from;
}

TEST(DosNamesTest, PosixNameEndsAtAZeroByte) {
  // The explicit length of 12 takes in the zero byte and the four characters after it; a plain C
  // string would end at the zero and test nothing.
  EXPECT_EQ(PosixName(std::string_view("GEN.USR\0junk", 12)), "GEN.USR");
}

TEST(DosNamesTest, DosNameUsesBackslashes) {
  EXPECT_EQ(DosName("/opt/q/quillery"), "\\opt\\q\\quillery");
}

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(DosNamesTest, PatternsMatchAsOnDos) {
  const PatternCase cases[] = {
      {"*.USR", "gen.usr", true},
      {"*.USR", "GEN.USR", true},
      {"*.USR", "gen.usr.bak", false},
      {"*.USR", "genusr", false},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", "README", true},
      {"*", "door.sys", false},  // no dot in the pattern: no extension in the name
      {"DOOR", "door.sys", false},
      {"QLY*", "QLY.LOG", false},
      {"QLY*.*", "QLY.LOG", true},
      {"D?OR.SYS", "door.sys", true},
      {"A??", "A", true},  // ? also matches the blanks past a part's end
      {"A??", "ABCD", false},
      {"A?B", "AB", false},
      {"*.gz", "book.tar.gz", true},
      {"*.tar.gz", "book.tar.gz", true},
      {".*", ".hidden", true},
      {"*.*", ".hidden", true},
      {"*.hidden", ".hidden", false},  // a leading dot does not start an extension
      {"????????.vmf", "QWERTYUI.vmf", true},
      {"????????.vmf", "QWERTYUIO.vmf", false},
      {"FOO.", "FOO", true},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

// The name holds no b, so a matcher that backtracks would try a vast number of ways to share the
// letters among the stars before failing.
TEST(DosNamesTest, ManyStarsStayQuick) {
  std::string name(200, 'a');
  EXPECT_FALSE(MatchesPattern("*a*a*a*a*a*a*a*a*a*a*b", name));
}

class DosNamesLookupTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns from this helper only; the calling test goes on. The parent directory
  // must exist already.
  void Touch(const std::string& relative) {
    int fd = open((dir_ + "/" + relative).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << relative;
    close(fd);
  }
  void MakeDirectory(const std::string& relative) {
    ASSERT_EQ(mkdir((dir_ + "/" + relative).c_str(), 0755), 0);
  }

  tests::TestDirectory directory_;
  // Initialised from directory_, so it must stay declared after it.
  const std::string dir_ = directory_.path();
};

TEST_F(DosNamesLookupTest, EachComponentIsFoundWithoutRegardToCase) {
  MakeDirectory("Bbs");
  MakeDirectory("Bbs/node1");
  Touch("Bbs/node1/DOOR.SYS");
  // DosName turns the directory's slashes into backslashes, so the whole path arrives in DOS form
  // and the lookup must convert it back.
  NameLookup lookup = LookUpName(DosName(dir_) + "\\BBS\\NODE1\\door.sys");
  EXPECT_EQ(lookup.error, 0);
  EXPECT_TRUE(lookup.exists);
  EXPECT_EQ(lookup.path, dir_ + "/Bbs/node1/DOOR.SYS");
}

TEST_F(DosNamesLookupTest, AMissingFileKeepsItsSpellingInTheFoundDirectory) {
  MakeDirectory("x");
  NameLookup lookup = LookUpName(dir_ + "/X/Gen.USR");
  EXPECT_EQ(lookup.error, 0);
  EXPECT_FALSE(lookup.exists);
  EXPECT_EQ(lookup.path, dir_ + "/x/Gen.USR");
}

TEST_F(DosNamesLookupTest, AMissingDirectoryIsPathNotFound) {
  Touch("file");
  EXPECT_EQ(LookUpName(dir_ + "/nowhere/gen.usr").error, kDosPathNotFound);
  // A file where a directory should be does not do either.
  EXPECT_EQ(LookUpName(dir_ + "/FILE/gen.usr").error, kDosPathNotFound);
}

// All three names differ only in case. "gEN.USR" matches none exactly, so byte order decides:
// capitals sort before small letters, and "GEN.USR" comes before "Gen.usr" at the second
// character.
TEST_F(DosNamesLookupTest, TheExactSpellingWinsThenTheLowest) {
  Touch("gen.usr");
  Touch("GEN.USR");
  Touch("Gen.usr");
  EXPECT_EQ(LookUpName(dir_ + "/Gen.usr").path, dir_ + "/Gen.usr");
  EXPECT_EQ(LookUpName(dir_ + "/gEN.USR").path, dir_ + "/GEN.USR");
}

TEST_F(DosNamesLookupTest, AnEmptyNameNamesNothing) {
  EXPECT_EQ(LookUpName("").error, kDosFileNotFound);
  // The zero byte comes first, so the cut leaves an empty name although two bytes were passed.
  EXPECT_EQ(LookUpName(std::string_view("\0x", 2)).error, kDosFileNotFound);
}

}  // namespace
}  // namespace pc
