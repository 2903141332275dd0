// --help and --version of the five programs: answered on stdout without a
// terminal (TERM unset, no standard input), before any screen is opened; an
// unknown argument is named on stderr.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/case_names.h"
#include "support/rig.h"

namespace ncw::test {
namespace {

// A status of -1 means that no pipe could be opened or that the command did not exit normally.
struct Ran {
  int status = -1;
  std::string out, err;
};

// The program with one argument, as a script would run it.
Ran RunProgram(const std::string& program, const std::string& arg) {
  TempDir dir;
  const std::filesystem::path errFile = dir.path() / "stderr.txt";
  // popen gives back stdout only, so stderr goes to a file in the temporary directory. The shell
  // sees `arg` unquoted, and after the cd a relative NCW_BIN_DIR would no longer lead to the
  // programs.
  const std::string command = "cd '" + dir.path().string() + "' && env -u TERM " + NCW_BIN_DIR + "/" + program + " " +
                              arg + " </dev/null 2>'" + errFile.string() + "'";
  Ran ran;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return ran;
  char buf[4096];
  // Reads to end of file before pclose, so a long output cannot block the program on a full pipe.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) ran.out.append(buf, n);
  const int status = pclose(pipe);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // pclose has waited for the command, so its stderr is complete here.
  ran.err = ReadHostFile(errFile);
  return ran;
}

class ProgramOptions : public testing::TestWithParam<const char*> {};

TEST_P(ProgramOptions, HelpPrintsTheUsage) {
  const std::string program = GetParam();
  const Ran ran = RunProgram(program, "--help");
  EXPECT_EQ(ran.status, 0) << ran.err;
  // rfind from position 0 can match only at the start, so this is a prefix test: for kelm, stdout
  // must begin with "usage: kelm ".
  EXPECT_EQ(ran.out.rfind("usage: " + program + " ", 0), 0u) << ran.out;
  EXPECT_NE(ran.out.find("--version"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find('\x1b'), std::string::npos) << "a screen was opened";
  EXPECT_EQ(ran.err, "");
}

TEST_P(ProgramOptions, VersionPrintsTheSystemVersion) {
  const std::string program = GetParam();
  const Ran ran = RunProgram(program, "--version");
  EXPECT_EQ(ran.status, 0) << ran.err;
  // Compares the whole output, so an extra line or a missing newline fails.
  EXPECT_EQ(ran.out, program + " " + NCW_PROJECT_VERSION + "\n");
  EXPECT_EQ(ran.err, "");
}

TEST_P(ProgramOptions, AnUnknownArgumentIsNamedWithTheUsage) {
  const std::string program = GetParam();
  const Ran ran = RunProgram(program, "--bogus");
  EXPECT_EQ(ran.status, 2);
  // With a wrong argument the usage goes to stderr and stdout stays empty, so a script reading the
  // output gets nothing.
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err.rfind(program + ": unknown ", 0), 0u) << ran.err;
  EXPECT_NE(ran.err.find("--bogus"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("usage: " + program + " "), std::string::npos) << ran.err;
}

// Three tests for each of five programs make 15 runs; the lambda turns the program's name into the
// suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramOptions, testing::Values("kelm", "rigtable", "torval", "portsim", "ncw"),
                         [](const testing::TestParamInfo<const char*>& info) { return WordsName(info.param); });

}  // namespace
}  // namespace ncw::test
