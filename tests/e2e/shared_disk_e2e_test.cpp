// One data disk for two PCs: a GlusterFS volume on this machine, mounted
// twice, is a disk on a file server as two clients see it. kelm stores
// programs through one mount while torval stores what two machines send
// through the other, both at once, with the disk slowed down so that their
// stores overlap. Every store that was acknowledged must be on the disk with
// its own blocks and one correct record, and one more start leaves no staging
// file. Needs root, FUSE and glusterd; it fails rather than skips under CI.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos.h"
#include "shell.h"
#include "support/ci.h"
#include "support/rig.h"
#include "support/tmux.h"
#include "torval_run.h"

namespace ncw::test {
namespace {

// The volume and its two mounts, taken down whatever happens to the test: a
// watchdog process of its own takes them down once the test's end of a pipe
// closes, which it does when the test ends or dies.
class SharedVolume {
 public:
  SharedVolume() {
    std::random_device rd;
    name_ = "ncw-" + std::to_string(getpid()) + "-" + std::to_string(rd() % 1000000);
  }
  ~SharedVolume() { Down(); }

  // Empty when the volume is up; else why not.
  std::string Up() {
    if (geteuid() != 0) return "mounting needs root";
    for (const char* tool : {"/usr/sbin/glusterd", "/usr/sbin/gluster", "/sbin/mount.glusterfs"})
      if (!fs::exists(tool)) return std::string(tool) + " is not installed";
    if (!fs::exists("/dev/fuse")) return "no /dev/fuse";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
    watchdog_ = fork();
    if (watchdog_ < 0) return "no fork";
    if (watchdog_ == 0) {
      setsid();
      close(fds[1]);
      char byte;
      while (read(fds[0], &byte, 1) != 0) {
      }
      execl("/bin/bash", "bash", NCW_SHARED_VOLUME, "down", name_.c_str(), dir_.path().c_str(),
            std::to_string(owner_).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[0]);
    pipe_ = fds[1];
    const std::string up = std::string("bash ") + NCW_SHARED_VOLUME + " up " + name_ + " " + dir_.path().string() +
                           " " + std::to_string(owner_) + " >" + (dir_ / "up.log").string() + " 2>&1";
    if (std::system(up.c_str()) != 0) return "the volume did not come up: " + Text(dir_ / "up.log");
    return {};
  }
  void Down() {
    if (pipe_ < 0) return;
    close(pipe_);
    pipe_ = -1;
    int status = 0;
    waitpid(watchdog_, &status, 0);
  }
  fs::path M1() const { return dir_ / "m1"; }
  fs::path M2() const { return dir_ / "m2"; }
  const fs::path& Dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string name_;
  pid_t owner_ = getpid();
  pid_t watchdog_ = -1;
  int pipe_ = -1;
};

bool TryRecordLock(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const bool got = fcntl(fd, F_OFD_SETLK, &fl) == 0;
  close(fd);
  return got;
}

// The lines of a file of CR LF ended lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(text.substr(at, end - at - (end > at && text[end - 1] == '\r')));
  return out;
}

// A program file in the quoted form, and its character count.
std::string QuotedFile(const std::string& number, const std::string& name, const std::vector<std::string>& blocks) {
  std::string out = "\": " + number + (name.empty() ? "" : " (" + name + ")") + "\"\r\n";
  for (const std::string& b : blocks) out += "\"" + b + "\"\r\n";
  return out;
}
long Count(const std::vector<std::string>& blocks) {
  long n = 0;
  for (const std::string& b : blocks) n += static_cast<long>(b.size()) + 1;
  return n;
}

std::string Kelm() { return std::string("exec ") + NCW_BIN_DIR + "/kelm"; }

// Ports 1 and 2 at 9600 baud in ASCII with even parity, the quoted format,
// logged to ACTIVITY.
constexpr const char* kDncData = "COM1:9600\r\nP\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n9600\r\n0\r\n\r\n\r\n\r\n";

std::vector<std::string> KelmBlocks(const std::string& number) {
  return {"K" + number + " N10 G00 X1", "K" + number + " N20 M30"};
}
std::vector<std::string> MachineBlocks(const std::string& number) {
  return {"M" + number + " N10 G01 X1.", "M" + number + " N20 Y2.", "M" + number + " N30 M30"};
}

TEST(SharedDisk, KelmAndTorvalStoreAtOnceThroughTwoClientsOfOneVolume) {
  if (!TmuxAvailable()) {
    if (UnderCi()) FAIL() << "tmux is not installed";
    GTEST_SKIP() << "tmux is not installed";
  }
  SharedVolume volume;
  if (const std::string why = volume.Up(); !why.empty()) {
    if (UnderCi()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  const fs::path m1 = volume.M1(), m2 = volume.M2();

  // The two mounts are two clients: a record lock taken through one excludes
  // the other, where a lock of the directory would not.
  {
    const int held = open((m1 / ".NCW-LOCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &fl), 0);
    EXPECT_FALSE(TryRecordLock(m2 / ".NCW-LOCK")) << "the record lock does not hold between the mounts";
    close(held);
    EXPECT_TRUE(TryRecordLock(m2 / ".NCW-LOCK"));
  }

  const fs::path locks = volume.Dir() / "lock-waits";
  std::vector<std::string> slow = {std::string("LD_PRELOAD=") + NCW_SLOW_IO_LIB, "NCW_TEST_SLOW_IO_MS=300",
                                   "NCW_TEST_LOCK_LOG=" + locks.string()};
  // In a sanitizer build the preloaded library stands before the sanitizer's runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  slow.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");

  // torval on the second mount, with two machines.
  TorvalOnPortsim run;
  run.dataDir = m2;
  run.env = slow;
  run.Start(kDncData, {"CONTENTS", "PROG0012"});
  if (HasFatalFailure()) return;
  const size_t before = Lines(Text(m1 / "CONTENTS")).size();
  // kelm on the first.
  TmuxSession kelm(Kelm(), m1.string(), slow);
  ASSERT_TRUE(kelm.WaitFor(3, 38, "KELM")) << kelm.Capture();

  constexpr int kMachineStores = 2;
  std::vector<std::string> machineNumbers, kelmNumbers;
  int sent = 0;
  auto received = [&](const std::string& number) {
    return Text(m1 / "ACTIVITY").find("Program " + number + " received") != std::string::npos;
  };
  // Both machines send a program; the next two once both are in.
  auto feedMachines = [&] {
    if (sent == kMachineStores) return;
    for (const std::string& n : machineNumbers)
      if (!received(n)) return;
    for (int machine = 1; machine <= 2 && sent < kMachineStores; ++machine, ++sent) {
      const std::string number = "08" + std::to_string(machine) + std::to_string(sent);
      std::string lines = std::to_string(machine) + " R" + number + "\n";
      for (const std::string& b : MachineBlocks(number)) lines += std::to_string(machine) + " " + b + "\n";
      lines += std::to_string(machine) + " %\n";
      run.Machines(lines);
      machineNumbers.push_back(number);
    }
  };

  // kelm stores new programs until the machines are done.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (int k = 0; std::chrono::steady_clock::now() < deadline; ++k) {
    feedMachines();
    if (sent == kMachineStores && received(machineNumbers.back()) && k >= 4) break;
    const std::string number = "07" + std::string(k < 10 ? "0" : "") + std::to_string(k);
    kelm.SendKeys("1");
    ASSERT_TRUE(kelm.WaitForText("ENTER NUMBER OR NAME")) << kelm.Capture();
    kelm.SendText(number);
    kelm.SendKeys("Enter");
    ASSERT_TRUE(kelm.WaitFor(8, 35, "NEW PROGRAM")) << kelm.Capture();
    kelm.SendText("K" + number);
    kelm.SendKeys("Enter");
    for (const std::string& b : KelmBlocks(number)) {
      ASSERT_TRUE(kelm.WaitFor(23, 1, "-")) << kelm.Capture();
      kelm.SendText(b);
      kelm.SendKeys("Enter");
    }
    ASSERT_TRUE(kelm.WaitForText(" 2    BLOCKS")) << kelm.Capture();
    kelm.SendKeys("F9");
    ASSERT_TRUE(kelm.WaitFor(5, 35, "STORE ON DISK")) << kelm.Capture();
    kelm.SendKeys("1");
    // Stored: the file is there and the output menu is back.
    ASSERT_TRUE(Eventually([&] { return fs::exists(m1 / ("PROG" + number)); }, 20000)) << kelm.Capture();
    ASSERT_TRUE(kelm.WaitFor(5, 35, "STORE ON DISK", 20000)) << kelm.Capture();
    kelm.SendKeys("F10");
    // No caution: the store was acknowledged.
    ASSERT_TRUE(kelm.WaitFor(3, 38, "KELM")) << kelm.Capture();
    kelmNumbers.push_back(number);
  }
  ASSERT_EQ(sent, kMachineStores);
  ASSERT_TRUE(Eventually([&] { return received(machineNumbers.back()); }, 30000))
      << run.t->Capture() << Text(m1 / "ACTIVITY");
  kelm.SendKeys("9");
  EXPECT_EQ(kelm.WaitExit(), 0);
  ASSERT_TRUE(run.t->WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << run.t->Capture();
  run.Exit();
  {
    // One more start.
    TmuxSession again(Kelm(), m2.string());
    ASSERT_TRUE(again.WaitFor(3, 38, "KELM")) << again.Capture();
    again.SendKeys("9");
    EXPECT_EQ(again.WaitExit(), 0);
  }

  // Every store on the disk with its own blocks and one record that counts them.
  int faults = 0;
  std::map<std::string, int> records;
  std::map<std::string, std::string> names;
  std::map<std::string, long> counts;
  for (const std::string& line : Lines(Text(m1 / "CONTENTS"))) {
    const std::string number = line.substr(1, 4);
    ++records[number];
    const size_t nameEnd = line.find('"', 8);
    names[number] = line.substr(8, nameEnd - 8);
    counts[number] = std::stol(line.substr(line.rfind(',') + 1));
  }
  auto check = [&](const std::string& number, const std::string& name, const std::vector<std::string>& blocks) {
    const std::string want = QuotedFile(number, name, blocks);
    const std::string got = Text(m2 / ("PROG" + number));
    const bool ok = records[number] == 1 && names[number] == name && counts[number] == Count(blocks) && got == want;
    if (!ok) {
      ++faults;
      ADD_FAILURE() << number << ": " << records[number] << " record(s), name " << names[number] << ", count "
                    << counts[number] << ", file:\n"
                    << got;
    }
  };
  for (const std::string& n : kelmNumbers) check(n, "K" + n, KelmBlocks(n));
  for (const std::string& n : machineNumbers) check(n, "", MachineBlocks(n));
  EXPECT_EQ(records.size(), before + kelmNumbers.size() + machineNumbers.size()) << Text(m1 / "CONTENTS");
  const std::string log = Text(m1 / "ACTIVITY");
  EXPECT_EQ(log.find("error"), std::string::npos) << log;
  // Nothing is left of the stores but the lock, and torval's status record.
  std::vector<std::string> hidden;
  bool status = false;
  for (const auto& e : fs::directory_iterator(m2)) {
    const std::string name = e.path().filename().string();
    const bool record = name.starts_with(".torval-") && name.ends_with(".status");
    status = status || record;
    if (name[0] == '.' && name != ".NCW-LOCK" && !record) hidden.push_back(name);
  }
  EXPECT_TRUE(hidden.empty()) << hidden.front();
  EXPECT_TRUE(status) << "torval kept no status record";
  const size_t overlaps = Lines(Text(locks)).size();
  EXPECT_GT(overlaps, 0u) << "no store waited for another: the test made no overlap";
  std::cout << "shared disk: kelm stores " << kelmNumbers.size() << ", torval stores " << machineNumbers.size()
            << ", overlaps " << overlaps << ", faults " << faults << "\n";
}

// The volume up for a test, or why the test cannot run: a skip, or a failure
// under CI.
#define NCW_VOLUME_UP(volume)                                  \
  do {                                                         \
    if (!TmuxAvailable()) {                                    \
      if (UnderCi()) FAIL() << "tmux is not installed";        \
      GTEST_SKIP() << "tmux is not installed";                 \
    }                                                          \
    if (const std::string why = (volume).Up(); !why.empty()) { \
      if (UnderCi()) FAIL() << why;                            \
      GTEST_SKIP() << why;                                     \
    }                                                          \
  } while (0)

// ASAN_OPTIONS that let a library preloaded before the sanitizer's runtime be.
std::string PreloadAsanOptions() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
}

// The start of a command run as another PC would: under a host name of its
// own (a UTS namespace, root only), its clock off by `offset` (faketime's
// "+15m", "-15m"), file times as the disk has them. Empty when faketime is
// missing.
std::string OtherPc(const std::string& host, const std::string& offset) {
  if (std::system("command -v faketime >/dev/null 2>&1") != 0) return {};
  return "exec unshare --uts sh -c 'hostname " + host + " && exec faketime -f " + offset + " \"$0\" \"$@\"' ";
}

// The host name and the clock (in seconds ahead of ours) that OtherPc gives.
std::pair<std::string, long> OtherPcSees(const std::string& host, const std::string& offset) {
  const std::string cmd = "NO_FAKE_STAT=1 " + OtherPc(host, offset) + "/bin/sh -c 'hostname; date +%s'";
  FILE* out = popen(cmd.c_str(), "r");
  if (!out) return {};
  char name[256] = {};
  long then = 0;
  if (fscanf(out, "%255s %ld", name, &then) != 2) then = 0;
  pclose(out);
  return {name, then - static_cast<long>(time(nullptr))};
}

std::vector<std::string> HiddenFiles(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().filename().string());
  return out;
}

// torval on one PC receives a program while kelm starts on another, whose
// clock is a quarter of an hour ahead, and once behind: kelm's recovery leaves
// the receive alone, and the program is stored whole. The log of its start
// shows which host name it ran under.
TEST(SharedDisk, AReceiveOutlivesAStartOnAHostWhoseClockIsOff) {
  SharedVolume volume;
  NCW_VOLUME_UP(volume);
  if (OtherPc("PCY", "+15m").empty()) {
    if (UnderCi()) FAIL() << "faketime is not installed";
    GTEST_SKIP() << "faketime is not installed";
  }
  const fs::path m1 = volume.M1(), m2 = volume.M2();
  TorvalOnPortsim run;
  run.dataDir = m2;
  run.Start(kDncData, {"CONTENTS", "PROG0012"});
  if (HasFatalFailure()) return;
  struct Case {
    const char* offset;
    long ahead;
    const char* number;
  };
  for (const Case& c : {Case{"+15m", 900, "0851"}, Case{"-15m", -900, "0852"}}) {
    const auto [host, ahead] = OtherPcSees("PCY", c.offset);
    ASSERT_EQ(host, "PCY");
    ASSERT_NEAR(ahead, c.ahead, 5) << c.offset;
    // Machine 1 sends a block every 50 ms (the host gives a tape up after
    // 200 ms without a byte) until kelm has started and ended.
    const std::string number = c.number;
    std::vector<std::string> blocks;
    std::atomic<bool> enough{false};
    std::thread machine([&] {
      run.Machines("1 R" + number + "\n");
      for (int n = 1; !enough || n < 20; ++n) {
        blocks.push_back("N" + std::to_string(n) + " G01 X" + std::to_string(n) + ".");
        run.Machines("1 " + blocks.back() + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      run.Machines("1 %\n");
    });
    const bool staging = Eventually([&] { return !HiddenFiles(m2, ".ncw-").empty(); }, 20000);
    const std::vector<std::string> receiving = HiddenFiles(m2, ".ncw-");
    if (staging) {
      TmuxSession kelm(OtherPc("PCY", c.offset) + NCW_BIN_DIR + "/kelm", m1.string(),
                       {"NO_FAKE_STAT=1", PreloadAsanOptions()});
      EXPECT_TRUE(kelm.WaitFor(3, 38, "KELM")) << kelm.Capture();
      kelm.SendKeys("9");
      EXPECT_EQ(kelm.WaitExit(), 0);
    }
    EXPECT_EQ(HiddenFiles(m2, ".ncw-"), receiving) << c.offset;
    enough = true;
    machine.join();
    ASSERT_TRUE(staging) << run.t->Capture();
    ASSERT_TRUE(
        Eventually([&] { return Text(m1 / "ACTIVITY").find("Program " + number + " received") != std::string::npos; },
                   20000))
        << run.t->Capture() << Text(m1 / "ACTIVITY");
    EXPECT_EQ(Text(m1 / ("PROG" + number)), QuotedFile(number, "", blocks)) << c.offset;
  }
  const std::string log = Text(m1 / "ACTIVITY");
  EXPECT_EQ(log.find("error"), std::string::npos) << log;
  ASSERT_TRUE(run.t->WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << run.t->Capture();
  run.Exit();
}

// kelm killed in the middle of a store leaves its hidden files; a new process
// is given its process id. The next kelm, on another PC, finishes the store
// and the number is stored and erased again at once.
// Through kelm at its main menu: a new program of one block, F9 and 1.
void StartStore(TmuxSession& kelm, const std::string& number, const std::string& name, const std::string& block) {
  kelm.SendKeys("1");
  ASSERT_TRUE(kelm.WaitForText("ENTER NUMBER OR NAME")) << kelm.Capture();
  kelm.SendText(number);
  kelm.SendKeys("Enter");
  ASSERT_TRUE(kelm.WaitFor(8, 35, "NEW PROGRAM")) << kelm.Capture();
  kelm.SendText(name);
  kelm.SendKeys("Enter");
  ASSERT_TRUE(kelm.WaitFor(23, 1, "-")) << kelm.Capture();
  kelm.SendText(block);
  kelm.SendKeys("Enter");
  ASSERT_TRUE(kelm.WaitForText(" 1    BLOCKS")) << kelm.Capture();
  kelm.SendKeys("F9");
  ASSERT_TRUE(kelm.WaitFor(5, 35, "STORE ON DISK")) << kelm.Capture();
  kelm.SendKeys("1");
}

// kelm killed in the middle of a store leaves its hidden files; a new process
// is given its process id. The next kelm, on another PC, finishes the store,
// and the number is erased and stored again at once.
TEST(SharedDisk, AKilledWritersFilesUnderAReusedPidAreRecovered) {
  SharedVolume volume;
  NCW_VOLUME_UP(volume);
  const fs::path m1 = volume.M1(), m2 = volume.M2();
  fs::copy_file(fs::path(NCW_SOURCE_DIR) / "sample/disk/CONTENTS", m1 / "CONTENTS");
  pid_t killed = -1;
  {
    // Slowed down so that it is still storing when it is killed.
    TmuxSession kelm(Kelm(), m1.string(),
                     {std::string("LD_PRELOAD=") + NCW_SLOW_IO_LIB, "NCW_TEST_SLOW_IO_MS=1500", PreloadAsanOptions()});
    ASSERT_TRUE(kelm.WaitFor(3, 38, "KELM", 20000)) << kelm.Capture();
    StartStore(kelm, "0860", "KILLED", "G00 X1");
    if (HasFatalFailure()) return;
    // Killed once its record is written.
    ASSERT_TRUE(Eventually([&] { return !HiddenFiles(m1, ".NCW-STORE.").empty(); }, 30000)) << kelm.Capture();
    const std::string journal = HiddenFiles(m1, ".NCW-STORE.").front();
    killed = std::stoi(journal.substr(journal.rfind('.') + 1));
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    ASSERT_TRUE(Eventually([&] { return kill(killed, 0) != 0; }, 10000));
  }
  // Its files, named for a process that lives: this test's.
  const std::string dead = "." + std::to_string(killed), living = "." + std::to_string(getpid());
  const std::string host = HiddenFiles(m1, ".NCW-STORE.").front().substr(std::string(".NCW-STORE.").size());
  const std::string tag = host.substr(0, host.size() - dead.size()) + living;
  for (const auto& e : fs::directory_iterator(m1)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.' && name.ends_with(dead))
      fs::rename(e.path(), m1 / (name.substr(0, name.size() - dead.size()) + living));
  }
  // The journal names its writer after the record.
  std::string journal = Text(m1 / (".NCW-STORE." + tag));
  ASSERT_NE(journal.find(host), std::string::npos) << journal;
  journal.replace(journal.find(host), host.size(), tag);
  WriteHostFile(m1 / (".NCW-STORE." + tag), journal);
  ASSERT_FALSE(HiddenFiles(m1, ".NCW-STORE.").empty());
  TmuxSession kelm(Kelm(), m2.string(), {});
  ASSERT_TRUE(kelm.WaitFor(3, 38, "KELM", 20000)) << kelm.Capture();
  // Finished by the start: the record and its file, and nothing left.
  EXPECT_EQ(HiddenFiles(m2, ".NCW-"), std::vector<std::string>{".NCW-LOCK"});
  EXPECT_NE(Text(m2 / "CONTENTS").find("\"0860\",\"KILLED\""), std::string::npos) << Text(m2 / "CONTENTS");
  EXPECT_EQ(Text(m2 / "PROG0860"), QuotedFile("0860", "KILLED", {"G00 X1"}));
  // Erased at once.
  kelm.SendKeys("5");
  ASSERT_TRUE(kelm.WaitForText("PROGRAMS")) << kelm.Capture();
  kelm.SendText("860");
  kelm.SendKeys("Enter");
  ASSERT_TRUE(kelm.WaitFor(10, 28, "READY TO ERASE PROGRAM # 0860")) << kelm.Capture();
  kelm.SendKeys("Y");
  ASSERT_TRUE(kelm.WaitFor(3, 38, "KELM")) << kelm.Capture();
  EXPECT_FALSE(fs::exists(m2 / "PROG0860"));
  EXPECT_EQ(Text(m2 / "CONTENTS").find("\"0860\""), std::string::npos) << Text(m2 / "CONTENTS");
  // And stored again.
  StartStore(kelm, "0860", "AGAIN", "G01 Y2");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Eventually([&] { return Text(m2 / "PROG0860") == QuotedFile("0860", "AGAIN", {"G01 Y2"}); }, 20000))
      << kelm.Capture();
  ASSERT_TRUE(kelm.WaitFor(5, 35, "STORE ON DISK", 20000)) << kelm.Capture();
  EXPECT_NE(Text(m2 / "CONTENTS").find("\"0860\",\"AGAIN\""), std::string::npos) << Text(m2 / "CONTENTS");
  kelm.SendKeys("F10");
  ASSERT_TRUE(kelm.WaitFor(3, 38, "KELM")) << kelm.Capture();
  kelm.SendKeys("9");
  EXPECT_EQ(kelm.WaitExit(), 0);
}

// A station that took the data directory's lock and stopped (SIGSTOP, as a
// hung client would) holds everyone up no longer than they choose: kelm says
// the disk is busy and gives the store up on ESC, and torval gives up the
// store it waits with, keeps the program and serves the next port. The lock
// is never broken; once the station is gone, torval's kept program lands
// without the machine sending it again.
TEST(SharedDisk, ALockHeldByAStoppedStationHoldsNoStationUp) {
  SharedVolume volume;
  NCW_VOLUME_UP(volume);
  const fs::path m1 = volume.M1(), m2 = volume.M2();
  TorvalOnPortsim run;
  run.dataDir = m2;
  run.Start(kDncData, {"CONTENTS", "PROG0012"});
  if (HasFatalFailure()) return;

  // The station: it takes the lock through the first mount and stops.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t station = fork();
  ASSERT_GE(station, 0);
  if (station == 0) {
    const int fd = open((m1 / ".NCW-LOCK").c_str(), O_RDWR | O_CREAT, 0644);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const char got = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &got, 1);
    raise(SIGSTOP);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  close(ready[0]);
  int status = 0;
  ASSERT_EQ(waitpid(station, &status, WUNTRACED), station);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);
      int st = 0;
      waitpid(pid, &st, 0);
    }
  } reaper{station};
  ASSERT_EQ(got, 'y');
  ASSERT_TRUE(WIFSTOPPED(status));

  // torval: a store on port 1 waits for the lock, then a request on port 2.
  run.Machines("1 R0871\n1 N10 G01 X1.\n1 %\n");
  ASSERT_TRUE(
      Eventually([&] { return Text(m1 / "ACTIVITY").find("Request to store 0871") != std::string::npos; }, 20000))
      << run.t->Capture();
  run.Machines("2 T0012\n");

  // kelm stores through the other mount.
  TmuxSession kelm(Kelm(), m1.string(), {});
  ASSERT_TRUE(kelm.WaitFor(3, 38, "KELM", 20000)) << kelm.Capture();
  StartStore(kelm, "0870", "BUSY", "G00 X1");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(kelm.WaitFor(25, 16, "DISK BUSY WITH ANOTHER STATION -- ESC TO GIVE UP", 20000)) << kelm.Capture();
  kelm.SendKeys("Escape");
  ASSERT_TRUE(kelm.WaitFor(10, 33, "I/O ERROR # 75")) << kelm.Capture();
  EXPECT_FALSE(fs::exists(m1 / "PROG0870"));

  ASSERT_TRUE(
      Eventually([&] { return Stripped(Text(run.Received(2))).find("N240 M30\r\n%\r\n") != std::string::npos; }, 60000))
      << run.t->Capture() << Text(m1 / "ACTIVITY");
  std::string log = Text(m1 / "ACTIVITY");
  EXPECT_NE(log.find("Port 1:Disk busy - program 0871 kept to store later"), std::string::npos) << log;
  EXPECT_EQ(log.find("error"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(m2 / "PROG0871"));

  // The station goes, its lock with it: the kept program is stored at a
  // later turn of port 1, and the next store goes through.
  kill(station, SIGKILL);
  ASSERT_TRUE(
      Eventually([&] { return Text(m1 / "ACTIVITY").find("Program 0871 received") != std::string::npos; }, 30000))
      << run.t->Capture() << Text(m1 / "ACTIVITY");
  EXPECT_EQ(Text(m2 / "PROG0871"), QuotedFile("0871", "", {"N10 G01 X1."}));
  EXPECT_NE(Text(m2 / "CONTENTS").find("\"0871\""), std::string::npos) << Text(m2 / "CONTENTS");
  log = Text(m1 / "ACTIVITY");
  EXPECT_EQ(log.find("Program 0871 received", log.find("Program 0871 received") + 1), std::string::npos) << log;
  run.Machines("1 R0872\n1 N10 G01 X2.\n1 %\n");
  ASSERT_TRUE(
      Eventually([&] { return Text(m1 / "ACTIVITY").find("Program 0872 received") != std::string::npos; }, 30000))
      << run.t->Capture() << Text(m1 / "ACTIVITY");
  EXPECT_EQ(Text(m2 / "PROG0872"), QuotedFile("0872", "", {"N10 G01 X2."}));
  ASSERT_TRUE(run.t->WaitFor(14, 18, "  TORVAL is now actively scanning for inputs", 20000)) << run.t->Capture();
  run.Exit();
}

// A machine's store through torval on one mount keeps the office's program as
// a version, which ncw on the other mount lists and stores back: the office
// program is there again, byte for byte and under its name, through both.
TEST(SharedDisk, AVersionKeptOnOneHostIsRestoredFromTheOther) {
  SharedVolume volume;
  if (const std::string why = volume.Up(); !why.empty()) {
    if (UnderCi()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  const fs::path m1 = volume.M1(), m2 = volume.M2();
  TorvalOnPortsim run;
  run.dataDir = m1;
  run.Start(kDncData, {"CONTENTS", "PROG0003", "PROG0012"});
  if (HasFatalFailure()) return;
  const std::string office = Text(m1 / "PROG0003");
  run.Machines("1 R0003\n1 N10 G90 G00 X0 Y0\n1 N20 M30\n1 %\n");
  ASSERT_TRUE(
      Eventually([&] { return Text(m1 / "ACTIVITY").find("Program 0003 received") != std::string::npos; }, 60000))
      << run.t->Capture() << "\n"
      << Text(m1 / "ACTIVITY");
  ASSERT_NE(Text(m2 / "PROG0003"), office);

  const std::string ncw = std::string("'") + NCW_BIN_DIR + "/ncw' -C '" + m2.string() + "' ";
  std::string out, err;
  ASSERT_EQ(RunShell(ncw + "history 3", out, &err, volume.Dir() / "ncw.err"), 0) << err;
  EXPECT_NE(out.find("torval      1  received  FACE MILL"), std::string::npos) << out;
  ASSERT_EQ(RunShell(ncw + "restore 3 1", out, &err, volume.Dir() / "ncw.err"), 0) << err;
  EXPECT_EQ(out, "0003 restored from version 1 (FACE MILL, 67 characters); what it replaced is version 2\n");
  for (const fs::path& mount : {m1, m2}) {
    EXPECT_EQ(Text(mount / "PROG0003"), office) << mount;
    EXPECT_NE(Text(mount / "CONTENTS").find("\"0003\",\"FACE MILL\",67"), std::string::npos) << mount;
  }
  run.Exit();
}

}  // namespace
}  // namespace ncw::test

namespace ncw::test {
namespace {

// The activity log of a shop's hosts is one file that every host appends to,
// each through its own client. Four writers, two on each mount, append their
// entries at once: every entry must be in the file whole, once. Appends from
// two clients of the volume that do not take turns run into each other now
// and then (a few in some thousands).
TEST(SharedDisk, EntriesAppendedThroughTwoClientsAtOnceStayWhole) {
  SharedVolume volume;
  NCW_VOLUME_UP(volume);
  constexpr int kWriters = 4, kEntries = 1500;
  const std::string pad(40, 'x');
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Dos dos{DosDrives::FromEnvironment(("C=" + (w % 2 ? volume.M2() : volume.M1()).string()).c_str(), "/")};
      for (int i = 0; i < kEntries; ++i) {
        const std::string entry = "writer " + std::to_string(w) + " entry " + std::to_string(i) + " " + pad + "\r\n";
        if (dos.AppendFile("C:\\ACTIVITY", entry) != kOk) _exit(1);
      }
      _exit(0);
    }
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer's append failed";
  }
  const std::string text = ReadHostFile(volume.M1() / "ACTIVITY");
  std::map<std::string, int> seen;
  int torn = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 2;
    if (line.rfind("writer ", 0) != 0 || line.size() < pad.size() ||
        line.compare(line.size() - pad.size(), pad.size(), pad) != 0)
      ++torn;
    else
      ++seen[line];
  }
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kEntries));
  for (const auto& [line, times] : seen) EXPECT_EQ(times, 1) << line;
}

}  // namespace
}  // namespace ncw::test
