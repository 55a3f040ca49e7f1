// Runs the built quillpress as a whole program, as the book-making script does.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "books/book_file.h"
#include "tests/support/test_directory.h"

namespace tools {
namespace {

// Exercises the built program from outside: a child process runs it on files in a directory made
// for the test, and its exit code, both output streams and the files it leaves are checked. A test
// writes its input, passes arguments to Quillpress, and compares the returned Outcome with literal
// text or with book_file.h. That call blocks until the child has ended, so files can be read
// straight after it. Names then shows whether a failed run left a book or a temporary file behind.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, so callers check the exit code first
// where the difference matters.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The stream is a temporary that closes at the end of the statement, so the bytes are on file
// before a child is started. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class QuillpressTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The names in the test directory, so a test can see that nothing was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* entry = d ? readdir(d) : nullptr) {
      std::string name = entry->d_name;
      // Only the capture files begin with "run."; a leftover temporary such as out.qly.XXXXXX
      // begins with the book's name and so stays in the list.
      if (name != "." && name != ".." && name.rfind("run.", 0) != 0) names.push_back(name);
    }
    if (d) closedir(d);
    // readdir gives no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the program with args after its own path and waits for it. Output goes to files and not
  // pipes, so a child that prints a lot cannot block while the parent sits in waitpid without
  // reading.
  Outcome Quillpress(const std::vector<std::string>& args) {
    std::string out_path = Path("run.out");
    std::string err_path = Path("run.err");
    pid_t pid = fork();
    if (pid == 0) {
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv = {const_cast<char*>(QUILLPRESS_PATH)};
      // The pointers borrow from args, which stays alive in the child's copy of memory until execv
      // replaces it.
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(QUILLPRESS_PATH, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
      // from the test process, and 127 differs from the program's own codes 0, 1 and 2.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome run;
    // A child ended by a signal has no exit code and is given as -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(out_path);
    run.err = ReadFile(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return run;
  }

  // A failed run says what went wrong on one line of its own and writes nothing.
  void ExpectFailure(const Outcome& run, const std::string& mentioned) {
    EXPECT_NE(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(mentioned), std::string::npos) << run.err;
    // Needed before the next check: with empty text, find gives npos and size() - 1 wraps to the
    // same value, so the comparison would pass.
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }

  tests::TestDirectory directory_;
  // Initialised from directory_, so it must stay declared after it.
  const std::string dir_ = directory_.path();
};

TEST_F(QuillpressTest, EncodedTextDecodesToTheSameLines) {
  // Mixes CR LF, LF, an empty line, a lone CR and a last line without an end: five lines, hence
  // five 80-byte records, 400 bytes. Decoding ends each of them with LF.
  WriteFile(Path("in.txt"), "Genesis 1\r\n1 In the beginning\n\n\xB0\xB1\xB2 \x01\x7F\xFF\rlast");
  ASSERT_EQ(Quillpress({"encode", "--cp437", Path("in.txt"), Path("GEN.qly")}).exit_code, 0);
  std::string book = ReadFile(Path("GEN.qly"));
  ASSERT_EQ(book.size(), 5 * door::kBookRecordSize);

  Outcome run = Quillpress({"decode", Path("GEN.qly")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "Genesis 1\n1 In the beginning\n\n\xB0\xB1\xB2 \x01\x7F\xFF\nlast\n");
  EXPECT_EQ(run.err, "");

  // The records are those of the door's own format, stored scrambled.
  door::BookRecord record;
  // Skips one record to reach the second line, whose length byte is 18, the characters in "1 In
  // the beginning".
  std::copy_n(book.begin() + door::kBookRecordSize, record.size(), record.begin());
  EXPECT_EQ(record[0], 18);
  EXPECT_EQ(door::BookRecordLine(record), kit::Text("1 In the beginning"));
  EXPECT_EQ(book.find("beginning"), std::string::npos);
}

TEST_F(QuillpressTest, LongLinesWrapAtABlankAndTabsExpand) {
  std::string words;
  // Ten words of 5 characters, five of 6 and 14 blanks make 94. Up to word11 the line takes 73;
  // word12 would make it 80, one over the limit, so it starts the second line.
  for (int i = 0; i < 15; ++i) words += (i ? " word" : "word") + std::to_string(i);
  std::string longword(90, 'x');
  WriteFile(Path("in.txt"), words + "\n\tone\ttwo\n" + longword + "\n");
  ASSERT_EQ(Quillpress({"encode", Path("in.txt"), Path("out.qly")}).exit_code, 0);

  Outcome run = Quillpress({"decode", Path("out.qly")});
  std::vector<std::string> lines;
  std::stringstream out(run.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_LE(lines[0].size(), 79u);
  EXPECT_NE(lines[0].back(), ' ');
  EXPECT_EQ(lines[0] + " " + lines[1], words);
  // The first tab fills columns 0 to 7; "one" ends at column 11, so the second adds 5 blanks to
  // reach 16.
  EXPECT_EQ(lines[2], "        one     two");
  // With no blank to break at, the 90 characters are cut into 79 and 11.
  EXPECT_EQ(lines[3], std::string(79, 'x'));
  EXPECT_EQ(lines[4], std::string(11, 'x'));
}

TEST_F(QuillpressTest, EmptyTextMakesAnEmptyBook) {
  WriteFile(Path("in.txt"), "");
  ASSERT_EQ(Quillpress({"encode", Path("in.txt"), Path("out.qly")}).exit_code, 0);
  EXPECT_EQ(ReadFile(Path("out.qly")), "");
  EXPECT_EQ(Quillpress({"decode", Path("out.qly")}).out, "");
}

TEST_F(QuillpressTest, ABookIsReadableByOthers) {
  WriteFile(Path("in.txt"), "x\n");
  ASSERT_EQ(Quillpress({"encode", Path("in.txt"), Path("out.qly")}).exit_code, 0);
  struct stat info;
  ASSERT_EQ(stat(Path("out.qly").c_str(), &info), 0);
  // umask can only be read by setting it, so it is put back at once. The child inherits the same
  // mask; with 022 the book must be 0644, although mkstemp creates its file as 0600.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(QuillpressTest, DecodeRefusesAFileThatIsNoBookUnlessForced) {
  door::BookRecord record{};
  record[0] = 250;
  for (size_t i = 1; i < record.size(); ++i) record[i] = uint8_t(i);
  const std::string overlong(reinterpret_cast<const char*>(record.data()), record.size());
  WriteFile(Path("overlong.qly"), overlong);
  // A zero length byte is a valid empty line, so only the size, 80 + 5, can cause the refusal.
  WriteFile(Path("odd.qly"), std::string(80, '\0') + "short");
  ExpectFailure(Quillpress({"decode", Path("overlong.qly")}),
                "overlong.qly: not a book file: record 1 gives a length of 250, above 79");
  ExpectFailure(Quillpress({"decode", Path("odd.qly")}),
                "odd.qly: not a book file: its size, 85 bytes, is not a multiple of 80");

  // Told to go on: the overlong record is cut, the trailing piece skipped and said.
  WriteFile(Path("odd.qly"), overlong + "short");
  Outcome run = Quillpress({"decode", "--force", Path("odd.qly")});
  EXPECT_EQ(run.exit_code, 0);
  // The length 250 is cut to 79 characters, and the line end makes 80.
  ASSERT_EQ(run.out.size(), 80u);
  EXPECT_EQ(run.out, door::BookRecordLine(record).str() + "\n");
  EXPECT_NE(run.err.find("5 bytes"), std::string::npos) << run.err;
}

TEST_F(QuillpressTest, EncodeTakesUtf8AndStoresCodePage437) {
  // é, box drawing, a shade, the no-break space, and a byte-order mark in front.
  WriteFile(Path("in.txt"),
            "\xEF\xBB\xBF"
            "Caf\xC3\xA9\n\xE2\x95\x94\xE2\x95\x90\xE2\x96\x91\xC2\xA0x\n");
  ASSERT_EQ(Quillpress({"encode", Path("in.txt"), Path("out.qly")}).exit_code, 0);
  // Decoding gives code page 437 bytes, not UTF-8: é comes back as the single byte 82h, and the
  // byte-order mark is gone.
  EXPECT_EQ(Quillpress({"decode", Path("out.qly")}).out, "Caf\x82\n\xC9\xCD\xB0\xFFx\n");
}

TEST_F(QuillpressTest, EncodeNamesTheLineOfACharacterWithoutACodePage437Form) {
  // The cases cover the three line ends, with CR LF counted once, and bytes that are not UTF-8:
  // B0h cannot start a character, and C3h at the end lacks its second byte.
  const std::pair<std::string, std::string> cases[] = {
      {"one\ntwo\nthe \xE2\x82\xAC sign\n",
       "in.txt: line 3: U+20AC (\xE2\x82\xAC) has no code page 437 form"},
      {"one\r\n\xF0\x9F\x98\x80\r\n", "in.txt: line 2: U+1F600"},
      {"one\rtwo\r\xB0\xB1\r", "in.txt: line 3: not UTF-8 text"},
      {"\xC3", "in.txt: line 1: not UTF-8 text"},
      {"\xC0\xAF", "in.txt: line 1: not UTF-8 text"},  // an overlong slash
  };
  for (const auto& [text, said] : cases) {
    SCOPED_TRACE(said);
    WriteFile(Path("in.txt"), text);
    ExpectFailure(Quillpress({"encode", Path("in.txt"), Path("out.qly")}), said);
    // Conversion comes before the temporary file is created, so the input is the only name left.
    EXPECT_EQ(Names(), std::vector<std::string>{"in.txt"});
  }
}

TEST_F(QuillpressTest, SeveralBooksDecodeInTheOrderGivenAndADirectoryInTheBiblesOrder) {
  mkdir(Path("books").c_str(), 0700);
  // Neither the order of writing nor the alphabet, which would put EXO first, gives the order
  // expected from the directory below.
  for (const char* name : {"REV", "GEN", "EXO", "MAT"}) {
    WriteFile(Path("in.txt"), std::string(name) + " 1\n" + name + " 2\n");
    ASSERT_EQ(Quillpress({"encode", Path("in.txt"), Path("books/" + std::string(name) + ".qly")})
                  .exit_code,
              0);
  }
  // Lacks the .qly extension, so it must be passed over silently; decoding it would put an error
  // on stderr.
  WriteFile(Path("books/notes.txt"), "not a book");
  Outcome given = Quillpress({"decode", Path("books/MAT.qly"), Path("books/GEN.qly")});
  EXPECT_EQ(given.exit_code, 0);
  EXPECT_EQ(given.out, "MAT 1\nMAT 2\nGEN 1\nGEN 2\n");
  Outcome directory = Quillpress({"decode", Path("books")});
  EXPECT_EQ(directory.exit_code, 0);
  EXPECT_EQ(directory.out, "GEN 1\nGEN 2\nEXO 1\nEXO 2\nMAT 1\nMAT 2\nREV 1\nREV 2\n");
  EXPECT_EQ(directory.err, "");
  // A book that cannot be read is reported; the others are still printed.
  Outcome missing = Quillpress({"decode", Path("books/GEN.qly"), Path("gone.qly")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "GEN 1\nGEN 2\n");
  EXPECT_NE(missing.err.find("gone.qly"), std::string::npos);
}

TEST_F(QuillpressTest, WrongArgumentsShowTheUsage) {
  // The last case has one argument too many, since four are accepted only when the second is
  // --cp437.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"encode"}, {"encode", "a"}, {"decode"}, {"press", "a", "b"}, {"encode", "a", "b", "c"}};
  for (const auto& args : cases) {
    Outcome run = Quillpress(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err.rfind("usage: quillpress", 0), 0u) << run.err;
  }
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

TEST_F(QuillpressTest, AMissingOrDirectoryInputWritesNoBook) {
  mkdir(Path("folder").c_str(), 0700);
  ExpectFailure(Quillpress({"encode", Path("missing.txt"), Path("out.qly")}), "missing.txt");
  ExpectFailure(Quillpress({"encode", Path("folder"), Path("out.qly")}), "folder");
  ExpectFailure(Quillpress({"decode", Path("missing.qly")}), "missing.qly");
  // Fails for another reason than encode does: a directory is a valid argument here, but this one
  // holds no books.
  ExpectFailure(Quillpress({"decode", Path("folder")}), "folder");
  EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
}

TEST_F(QuillpressTest, AnOutputThatCannotBeWrittenLeavesNothingBehind) {
  WriteFile(Path("in.txt"), "text\n");
  mkdir(Path("folder.qly").c_str(), 0700);
  // The two failures come at different steps. Without the directory, mkstemp fails at once; with a
  // directory at the book's path, the temporary file is fully written, rename fails, and the file
  // must be unlinked.
  ExpectFailure(Quillpress({"encode", Path("in.txt"), Path("nowhere/out.qly")}), "nowhere");
  ExpectFailure(Quillpress({"encode", Path("in.txt"), Path("folder.qly")}), "folder.qly");
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder.qly", "in.txt"}));
}

TEST_F(QuillpressTest, AFailedEncodeKeepsTheBookThatWasThere) {
  WriteFile(Path("in.txt"), "old\n");
  ASSERT_EQ(Quillpress({"encode", Path("in.txt"), Path("out.qly")}).exit_code, 0);
  std::string old_book = ReadFile(Path("out.qly"));
  // The input is read before the output path is touched, so the old book must stay the same byte
  // for byte.
  ExpectFailure(Quillpress({"encode", Path("missing.txt"), Path("out.qly")}), "missing.txt");
  EXPECT_EQ(ReadFile(Path("out.qly")), old_book);
  // A second encode replaces the book whole.
  WriteFile(Path("in.txt"), "new\nlines\n");
  ASSERT_EQ(Quillpress({"encode", Path("in.txt"), Path("out.qly")}).exit_code, 0);
  EXPECT_EQ(Quillpress({"decode", Path("out.qly")}).out, "new\nlines\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"in.txt", "out.qly"}));
}

TEST_F(QuillpressTest, AnUnwritableDirectoryLeavesNothingBehind) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  WriteFile(Path("in.txt"), "text\n");
  // Mode 0500 lets the directory be searched but not written, so the temporary file cannot be
  // created in it.
  mkdir(Path("locked").c_str(), 0500);
  ExpectFailure(Quillpress({"encode", Path("in.txt"), Path("locked/out.qly")}), "locked");
  EXPECT_EQ(Names(), (std::vector<std::string>{"in.txt", "locked"}));
  chmod(Path("locked").c_str(), 0700);
  EXPECT_EQ(rmdir(Path("locked").c_str()), 0);  // empty: no temporary file was left in it
}

}  // namespace
}  // namespace tools
