// The installed layout: `make install` under a scratch DESTDIR and the Debian
// package unpacked into a scratch root give the programs, a compressed manual
// page each that man renders cleanly, the documentation and the sample files;
// the installed kelm starts in an empty directory of its own, reaches its
// menu and finds rigtable beside itself. The package passes lintian, and
// apt installs it into a clean Debian root with its dependencies and purges
// it without a trace.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "shell.h"
#include "support/ci.h"
#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

namespace fs = std::filesystem;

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
  for (const char* program : {"kelm", "rigtable", "torval", "portsim", "ncw"}) {
    files.insert(std::string("usr/bin/") + program);
    files.insert(std::string("usr/share/man/man1/") + program + ".1.gz");
  }
  files.insert("usr/share/man/man1/ncw-serve.1.gz");
  const fs::path source = NCW_SOURCE_DIR;
  for (const char* doc : {"README.md", "copyright", "changelog.gz"})
    files.insert(std::string("usr/share/doc/ncworkstation/") + doc);
  for (const auto& entry : fs::directory_iterator(source / "docs"))
    if (entry.path().extension() == ".md")
      files.insert("usr/share/doc/ncworkstation/docs/" + entry.path().filename().string());
  // torval's supervisor and the rotation of its logs.
  files.insert("usr/lib/systemd/system/torval@.service");
  files.insert("usr/lib/systemd/system/ncw-serve.service");  // the shop page
  files.insert("usr/libexec/torval/torval-run");
  files.insert("etc/logrotate.d/torval");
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
  for (const char* program : {"kelm", "rigtable", "torval", "portsim", "ncw", "ncw-serve"}) {
    SCOPED_TRACE(program);
    const fs::path page = root / "usr/share/man/man1" / (std::string(program) + ".1.gz");
    std::string text, warnings;
    ASSERT_EQ(RunShell("MANWIDTH=80 MANPAGER=cat man --warnings -l '" + page.string() + "'", text, &warnings,
                       scratch / "warnings"),
              0)
        << warnings;
    EXPECT_EQ(warnings, "");
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"})
      EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section << "\n" << text;
    EXPECT_NE(text.find("/usr/share/ncworkstation/"), std::string::npos) << text;
    std::string source;
    ASSERT_EQ(RunShell("gzip -dc '" + page.string() + "'", source), 0) << source;
    EXPECT_EQ(source.find("@NCW_"), std::string::npos);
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
  for (const char* program : {"kelm", "rigtable", "torval", "portsim", "ncw"}) {
    const fs::perms mode = fs::status(root / "usr/bin" / program).permissions();
    EXPECT_NE(mode & fs::perms::others_exec, fs::perms::none) << program;
  }
  EXPECT_EQ(ReadHostFile(root / "usr/share/ncworkstation/disk/PROG0012"),
            ReadHostFile(fs::path(NCW_SOURCE_DIR) / "sample/disk/PROG0012"));
  ASSERT_NO_FATAL_FAILURE(ExpectPagesRender(root.path()));
  ASSERT_NO_FATAL_FAILURE(ExpectKelmStarts(root.path()));
  ASSERT_NO_FATAL_FAILURE(ExpectTorvalNamesItsSample(root.path()));
}

// The Debian package of this build, made in `work`; empty when cpack fails
// (`out` says why).
fs::path BuildPackage(const fs::path& work, std::string& out) {
  if (RunShell("cpack -G DEB --config '" NCW_BUILD_DIR "/CPackConfig.cmake' -B '" + work.string() + "'", out) != 0)
    return {};
  for (const auto& entry : fs::directory_iterator(work))
    if (entry.path().extension() == ".deb") return entry.path();
  return {};
}

TEST(Installed, TheDebianPackageHoldsTheSameFilesAndRuns) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir work, root;
  std::string out;
  const fs::path deb = BuildPackage(work.path(), out);
  ASSERT_FALSE(deb.empty()) << out;

  std::string control;
  ASSERT_EQ(RunShell("dpkg-deb -f '" + deb.string() + "'", control), 0) << control;
  EXPECT_NE(control.find("Package: ncworkstation\n"), std::string::npos) << control;
  for (const char* library : {"libncursesw6", "libpng16-16"})
    EXPECT_NE(control.find(library), std::string::npos) << library << "\n" << control;
  EXPECT_NE(control.find("\nDescription: "), std::string::npos) << control;
  // The logrotate file is the administrator's: dpkg keeps a changed one.
  ASSERT_EQ(RunShell("dpkg-deb -e '" + deb.string() + "' '" + (work / "control").string() + "'", out), 0) << out;
  EXPECT_EQ(ReadHostFile(work / "control" / "conffiles"), "/etc/logrotate.d/torval\n");

  ASSERT_EQ(RunShell("dpkg -x '" + deb.string() + "' '" + root.path().string() + "'", out), 0) << out;
  EXPECT_EQ(FilesUnder(root.path()), ExpectedFiles());
  ASSERT_NO_FATAL_FAILURE(ExpectPagesRender(root.path()));
  ASSERT_NO_FATAL_FAILURE(ExpectKelmStarts(root.path()));
  ASSERT_NO_FATAL_FAILURE(ExpectTorvalNamesItsSample(root.path()));
}

TEST(Installed, TheDebianPackagePassesLintian) {
  REQUIRE_PROGRAM("lintian", "lintian");
  TempDir work;
  std::string out;
  const fs::path deb = BuildPackage(work.path(), out);
  ASSERT_FALSE(deb.empty()) << out;
  // Errors fail; what lintian only warns of is listed in the docs.
  EXPECT_EQ(RunShell("lintian --fail-on error --tag-display-limit 0 '" + deb.string() + "'", out), 0) << out;
  EXPECT_EQ(("\n" + out).find("\nE: "), std::string::npos) << out;
}

// The paths under a Debian root, but for apt's caches and lists and the logs,
// which an install and a purge change by design.
std::set<std::string> RootPaths(const fs::path& root) {
  std::set<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().lexically_relative(root).string();
    if (path == "proc" || path == "dev" || path == "var/cache/apt" || path == "var/lib/apt" || path == "var/log") {
      it.disable_recursion_pending();
      continue;
    }
    paths.insert(path);
  }
  return paths;
}

// apt installs the package into a clean root of this Debian release (made
// with debootstrap from the package mirror) with the libraries it depends
// on, and a purge takes away every file it brought.
TEST(Installed, AptInstallsThePackageIntoACleanRootAndPurgeLeavesNothing) {
  if (getuid() != 0) NCW_SKIP_OR_FAIL_UNDER_CI("a Debian root is made as root only");
  REQUIRE_PROGRAM("debootstrap", "debootstrap");
  TempDir work;
  std::string out;
  const fs::path deb = BuildPackage(work.path(), out);
  ASSERT_FALSE(deb.empty()) << out;
  const fs::path root = work / "root";
  std::string release;
  ASSERT_EQ(RunShell(". /etc/os-release && printf %s \"$VERSION_CODENAME\"", release), 0);
  ASSERT_FALSE(release.empty());
  ASSERT_EQ(RunShell("debootstrap --variant=minbase '" + release + "' '" + root.string() + "'", out), 0) << out;
  const std::set<std::string> before = RootPaths(root);
  fs::copy_file(deb, root / "tmp/ncworkstation.deb");
  const std::string chroot = "chroot '" + root.string() + "' env DEBIAN_FRONTEND=noninteractive ";

  ASSERT_EQ(RunShell(chroot + "apt-get update -q", out), 0) << out;
  ASSERT_EQ(RunShell(chroot + "apt-get install -y -q --no-install-recommends /tmp/ncworkstation.deb", out), 0) << out;
  for (const char* program : {"kelm", "rigtable", "torval", "portsim", "ncw"}) {
    ASSERT_EQ(RunShell(chroot + "ldd /usr/bin/" + program, out), 0) << program << "\n" << out;
    EXPECT_EQ(out.find("not found"), std::string::npos) << program << "\n" << out;
  }
  ASSERT_EQ(RunShell(chroot + "dpkg-query -W -f '${Status}' ncworkstation", out), 0) << out;
  EXPECT_EQ(out, "install ok installed");

  ASSERT_EQ(RunShell(chroot + "apt-get purge -y -q ncworkstation", out), 0) << out;
  ASSERT_EQ(RunShell(chroot + "apt-get autoremove --purge -y -q", out), 0) << out;
  fs::remove(root / "tmp/ncworkstation.deb");
  EXPECT_NE(RunShell(chroot + "dpkg-query -W ncworkstation", out), 0) << out;
  const std::set<std::string> after = RootPaths(root);
  std::vector<std::string> left, gone;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(left));
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  EXPECT_TRUE(left.empty()) << "left behind: " << ::testing::PrintToString(left);
  EXPECT_TRUE(gone.empty()) << "taken away: " << ::testing::PrintToString(gone);
}

}  // namespace
}  // namespace ncw::test
