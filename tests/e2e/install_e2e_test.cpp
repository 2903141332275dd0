// The installed layout: `make install` under a scratch DESTDIR and the Debian
// package unpacked into a scratch root give the programs, a manual page each
// that man renders cleanly, and the sample files; the installed kelm starts
// in an empty directory of its own, reaches its menu and finds rigtable
// beside itself.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

namespace fs = std::filesystem;

// Runs a shell command; its exit status, with what it wrote (both streams,
// or only the standard output when `err` is given, which gets the rest).
int RunShell(const std::string& command, std::string& out, std::string* err = nullptr, const fs::path& errFile = {}) {
  const std::string full = err ? command + " 2>'" + errFile.string() + "'" : command + " 2>&1";
  out.clear();
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = pclose(pipe);
  if (err) *err = ReadHostFile(errFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files under `root`, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

// What an installation under /usr holds.
std::set<std::string> ExpectedFiles() {
  std::set<std::string> files;
  for (const char* program : {"kelm", "rigtable", "torval", "portsim"}) {
    files.insert(std::string("usr/bin/") + program);
    files.insert(std::string("usr/share/man/man1/") + program + ".1");
  }
  const fs::path sample = fs::path(NCW_SOURCE_DIR) / "sample";
  for (const char* dir : {"disk", "portsim"})
    for (const auto& entry : fs::directory_iterator(sample / dir))
      files.insert("usr/share/ncworkstation/" + std::string(dir) + "/" + entry.path().filename().string());
  return files;
}

// Every page renders without a warning and has the sections a reader looks
// for; it names the shared files where they were installed.
void ExpectPagesRender(const fs::path& root) {
  TempDir scratch;
  for (const char* program : {"kelm", "rigtable", "torval", "portsim"}) {
    SCOPED_TRACE(program);
    const fs::path page = root / "usr/share/man/man1" / (std::string(program) + ".1");
    std::string text, warnings;
    ASSERT_EQ(RunShell("MANWIDTH=80 MANPAGER=cat man --warnings -l '" + page.string() + "'", text, &warnings,
                       scratch / "warnings"),
              0)
        << warnings;
    EXPECT_EQ(warnings, "");
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"})
      EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section << "\n" << text;
    EXPECT_NE(text.find("/usr/share/ncworkstation/"), std::string::npos) << text;
    EXPECT_EQ(ReadHostFile(page).find("@NCW_"), std::string::npos);
  }
}

// The installed kelm, started from an empty directory with nothing of the
// build on PATH, reaches its main menu; choice 8 starts the rigtable beside it.
void ExpectKelmStarts(const fs::path& root) {
  TempDir empty;
  TmuxSession t("exec '" + (root / "usr/bin/kelm").string() + "'", empty.path().string(), {"PATH=/usr/bin:/bin"});
  ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS")) << t.Capture();
  t.SendKeys("8");
  ASSERT_TRUE(t.WaitFor(1, 21, "MACHINE DATA FILE PROGRAM `RIGTABLE.EXE'")) << t.Capture();
}

// The installed torval, started where there is no DNCDATA, names the sample
// disk installed beside it, on its screen and on standard error.
void ExpectTorvalNamesItsSample(const fs::path& root) {
  TempDir empty;
  const std::string err = (empty / "err.txt").string();
  TmuxSession t("exec '" + (root / "usr/bin/torval").string() + "' 2>" + err, empty.path().string(),
                {"PATH=/usr/bin:/bin", "NCW_DRIVES=C=" + empty.path().string()});
  const std::string sample = (root / "usr/share/ncworkstation/disk").string();
  ASSERT_TRUE(t.WaitForText("A sample DNCDATA is in " + sample.substr(0, 57))) << t.Capture();
  t.SendKeys("Escape");
  EXPECT_EQ(t.WaitExit(), 1);
  EXPECT_NE(ReadHostFile(err).find("the sample one is in " + sample + ": "), std::string::npos) << ReadHostFile(err);
}

TEST(Installed, MakeInstallLaysOutProgramsPagesAndSamples) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir root;
  std::string out;
  ASSERT_EQ(RunShell("DESTDIR='" + root.path().string() + "' cmake --install '" NCW_BUILD_DIR "' --prefix /usr", out),
            0)
      << out;
  EXPECT_EQ(FilesUnder(root.path()), ExpectedFiles());
  for (const char* program : {"kelm", "rigtable", "torval", "portsim"}) {
    const fs::perms mode = fs::status(root / "usr/bin" / program).permissions();
    EXPECT_NE(mode & fs::perms::others_exec, fs::perms::none) << program;
  }
  EXPECT_EQ(ReadHostFile(root / "usr/share/ncworkstation/disk/PROG0012"),
            ReadHostFile(fs::path(NCW_SOURCE_DIR) / "sample/disk/PROG0012"));
  ASSERT_NO_FATAL_FAILURE(ExpectPagesRender(root.path()));
  ASSERT_NO_FATAL_FAILURE(ExpectKelmStarts(root.path()));
  ASSERT_NO_FATAL_FAILURE(ExpectTorvalNamesItsSample(root.path()));
}

TEST(Installed, TheDebianPackageHoldsTheSameFilesAndRuns) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir work, root;
  std::string out;
  ASSERT_EQ(RunShell("cpack -G DEB --config '" NCW_BUILD_DIR "/CPackConfig.cmake' -B '" + work.path().string() + "'",
                     out),
            0)
      << out;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(work.path()))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << out;

  std::string control;
  ASSERT_EQ(RunShell("dpkg-deb -f '" + deb.string() + "'", control), 0) << control;
  EXPECT_NE(control.find("Package: ncworkstation\n"), std::string::npos) << control;
  for (const char* library : {"libncursesw6", "libpng16-16"})
    EXPECT_NE(control.find(library), std::string::npos) << library << "\n" << control;
  EXPECT_NE(control.find("\nDescription: "), std::string::npos) << control;

  ASSERT_EQ(RunShell("dpkg -x '" + deb.string() + "' '" + root.path().string() + "'", out), 0) << out;
  EXPECT_EQ(FilesUnder(root.path()), ExpectedFiles());
  ASSERT_NO_FATAL_FAILURE(ExpectPagesRender(root.path()));
  ASSERT_NO_FATAL_FAILURE(ExpectKelmStarts(root.path()));
  ASSERT_NO_FATAL_FAILURE(ExpectTorvalNamesItsSample(root.path()));
}

}  // namespace
}  // namespace ncw::test
