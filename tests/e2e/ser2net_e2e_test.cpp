// kelm and torval through a real serial device server: ser2net serving a
// pseudo-terminal by RFC 2217. kelm punches and loads in code 3 and code 5
// at two rates; the machine on the pseudo-terminal sees every byte, at the
// speed kelm set for the baud-rate menu and then for the transfer, and its
// XOFF stops a punch within a few characters. torval scans the port
// controller simulator through ser2net and serves a machine's request.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "portsim_run.h"
#include "ser2net.h"
#include "serial_peer.h"
#include "support/rig.h"
#include "support/tmux.h"
#include "torval_run.h"

namespace ncw::test {
namespace {

using namespace std::chrono_literals;

const std::string kSelect(
    "\x14"
    "8\x14"
    "8\x14Q",
    6);  // port 8, as the baud-rate menu opens
const std::string kReady("\x14Q", 2);
const std::string kTrailerEnd("\x04\x14 ", 3);

// A program file whose bytes are every value, the byte 255 twice in a row
// and CR NUL among them (never ten zeros in a row), with its record.
std::string WriteBinaryProgram(const TempDir& disk) {
  std::string program = "\": 0013 (BIN)\"\r\n";
  for (int b = 0; b < 256; ++b) program += static_cast<char>(b);
  program += std::string("\xff\xff\r\0\r\n", 6);
  WriteHostFile(disk / "PROG0013", program);
  WriteHostFile(disk / "CONTENTS", "\"0013\",\"BIN\"," + std::to_string(program.size()) + "\r\n");
  return program;
}

struct Transfer {
  bool punch;
  char code;     // tape code menu digit
  char rateKey;  // baud menu digit
  int rate;
};

// From the main menu to the number entry; the baud-rate menu's controller
// select reaches the machine at 2400 baud first.
void MenusUpToTheNumber(TmuxSession& t, PtyMachine& machine, const Transfer& x) {
  ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
  t.SendKeys(x.punch ? "3" : "4");
  ASSERT_TRUE(t.WaitFor(4, 30, "TAPE CODES AVAILABLE :")) << t.Capture();
  t.SendKeys(std::string(1, x.code));
  ASSERT_TRUE(t.WaitFor(3, 30, "BAUD RATES AVAILABLE :")) << t.Capture();
  ASSERT_TRUE(machine.WaitFor([](const std::string& got) { return got.size() >= kSelect.size(); })) << t.Capture();
  EXPECT_EQ(machine.Received().substr(0, kSelect.size()), kSelect);
  EXPECT_EQ(machine.RateAt(0), 2400);
  t.SendKeys(std::string(1, x.rateKey));
  ASSERT_TRUE(t.WaitForText("ENTER")) << t.Capture();
  t.SendText("13");
  t.SendKeys("Enter");
}

// kelm with COM1: on ser2net, which serves the machine's pseudo-terminal.
struct KelmOnSer2net {
  TempDir disk, dir;
  PtyMachine machine;
  std::unique_ptr<Ser2net> server;
  std::unique_ptr<TmuxSession> t;
  void Start() {
    server = std::make_unique<Ser2net>(dir.path(), machine.Slave());
    ASSERT_TRUE(server->Ready()) << ReadHostFile(dir / "ser2net.log");
    t = std::make_unique<TmuxSession>(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(),
                                      std::vector<std::string>{"NCW_COM1=" + server->Address()});
  }
};

std::string Describe(const Transfer& x) {
  return std::string(x.punch ? "punch" : "load") + " in code " + x.code + " at " + std::to_string(x.rate);
}

TEST(Ser2net, KelmPunchesThroughADeviceServerAtTheRateItSets) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  REQUIRE_SER2NET();
  for (const Transfer& x : {Transfer{true, '3', '5', 2400}, Transfer{true, '5', '7', 9600}}) {
    SCOPED_TRACE(Describe(x));
    KelmOnSer2net run;
    const std::string program = x.code == '5' ? WriteBinaryProgram(run.disk) : WriteLongProgram(run.disk, 40);
    ASSERT_NO_FATAL_FAILURE(run.Start());
    TmuxSession& t = *run.t;
    PtyMachine& machine = run.machine;
    ASSERT_NO_FATAL_FAILURE(MenusUpToTheNumber(t, machine, x));
    ASSERT_TRUE(t.WaitFor(10, 28, "PUNCHING PROGRAM  # 0013")) << t.Capture();
    if (x.code == '3') {
      // The machine's XOFF holds the line within a few characters; XON lets it go on.
      ASSERT_TRUE(machine.WaitFor([](const std::string& got) { return got.size() > 300; })) << t.Capture();
      const size_t atXoff = machine.Received().size();
      machine.Send("\x13");
      std::this_thread::sleep_for(500ms);  // 120 characters at 2400 baud
      EXPECT_LE(machine.Received().size() - atXoff, 4u) << "characters sent after XOFF";
      machine.Send("\x11");
    }
    ASSERT_TRUE(machine.WaitFor(
        [](const std::string& got) { return got.size() > 3 && got.compare(got.size() - 3, 3, kTrailerEnd) == 0; },
        30000))
        << t.Capture();
    ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS", 10000)) << t.Capture();
    const std::string got = machine.Received();
    EXPECT_EQ(got.substr(kSelect.size(), kReady.size()), kReady);
    EXPECT_EQ(machine.RateAt(kSelect.size()), x.rate);
    EXPECT_EQ(machine.RateAt(got.size() - 1), x.rate);
    if (x.code == '5') {
      const size_t at = got.find(program);
      ASSERT_NE(at, std::string::npos) << "the file, byte for byte";
      EXPECT_EQ(got.rfind(program), at);
    } else {
      for (int block : {1, 20, 40})
        EXPECT_NE(got.find("N" + std::to_string(block) + " G01 X1.2345 Y2.3456 F200\r\n"), std::string::npos) << block;
    }
    t.SendKeys("9");
    EXPECT_EQ(t.WaitExit(), 0);
  }
}

TEST(Ser2net, KelmLoadsThroughADeviceServerAtTheRateItSets) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  REQUIRE_SER2NET();
  for (const Transfer& x : {Transfer{false, '3', '7', 9600}, Transfer{false, '5', '5', 2400}}) {
    SCOPED_TRACE(Describe(x));
    KelmOnSer2net run;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    TmuxSession& t = *run.t;
    PtyMachine& machine = run.machine;
    ASSERT_NO_FATAL_FAILURE(MenusUpToTheNumber(t, machine, x));
    ASSERT_TRUE(t.WaitFor(12, 19, "ENTER PROGRAM NAME")) << t.Capture();
    t.SendKeys("Enter");
    ASSERT_TRUE(t.WaitFor(10, 28, "READING PROGRAM  # 0013")) << t.Capture();
    // The transfer's own connection: the ready code, then DC1 asks for the data.
    ASSERT_TRUE(machine.WaitFor([](const std::string& got) {
      return got.find('\x11', kSelect.size()) != std::string::npos;
    })) << t.Capture();
    EXPECT_EQ(machine.Received().substr(kSelect.size(), kReady.size()), kReady);
    EXPECT_EQ(machine.RateNow(), x.rate);
    EXPECT_EQ(machine.RateAt(machine.Received().size() - 1), x.rate);
    std::string binary;
    if (x.code == '5') {
      TempDir scratch;
      binary = WriteBinaryProgram(scratch);
      machine.Send("\x12" + binary + std::string(10, '\0'));
    } else {
      machine.Send("%\r\nN10 G00\r\nN20 M30\r\n%");
    }
    ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS", 20000)) << t.Capture();
    const std::string stored = ReadHostFile(run.disk / "PROG0013");
    if (x.code == '5')
      EXPECT_EQ(stored, binary) << "the bytes as they came";
    else
      EXPECT_NE(stored.find("\"N10 G00\"\r\n\"N20 M30\"\r\n"), std::string::npos) << stored;
    t.SendKeys("9");
    EXPECT_EQ(t.WaitExit(), 0);
  }
}

// The device server cannot open its device: it says so and closes the
// connection, which kelm shows as the port error of a device that is not
// there. A device server that goes away during a punch holds the punch until
// ESC, as a raw TCP one does.
TEST(Ser2net, ADeviceServerWithoutItsDeviceOrGoneShowsAsThePortsError) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  REQUIRE_SER2NET();
  {
    TempDir disk, dir;
    Ser2net server(dir.path(), (dir / "no-such-tty").string());
    ASSERT_TRUE(server.Ready()) << ReadHostFile(dir / "ser2net.log");
    TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/kelm", disk.path().string(), {"NCW_COM1=" + server.Address()});
    ASSERT_TRUE(t.WaitFor(3, 38, "KELM")) << t.Capture();
    t.SendKeys("3");
    ASSERT_TRUE(t.WaitFor(4, 30, "TAPE CODES AVAILABLE :")) << t.Capture();
    t.SendKeys("3");
    ASSERT_TRUE(t.WaitFor(10, 33, "I/O ERROR # 68")) << t.Capture();
    ASSERT_TRUE(KeyUntilTheMainMenu(t)) << t.Capture();
    t.SendKeys("9");
    EXPECT_EQ(t.WaitExit(), 0);
  }
  KelmOnSer2net run;
  WriteLongProgram(run.disk, 400);
  ASSERT_NO_FATAL_FAILURE(run.Start());
  TmuxSession& t = *run.t;
  PtyMachine& machine = run.machine;
  ASSERT_NO_FATAL_FAILURE(PunchMenusAt9600(t, "3"));
  t.SendText("13");
  t.SendKeys("Enter");
  ASSERT_TRUE(machine.WaitFor([](const std::string& got) { return got.size() > 300; })) << t.Capture();
  run.server.reset();
  const size_t atEnd = machine.Received().size();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(machine.Received().size(), atEnd);
  EXPECT_TRUE(t.WaitFor(10, 28, "PUNCHING PROGRAM  # 0013", 0)) << t.Capture();
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor(7, 24, "1    GENERATE OR EDIT PROGRAMS")) << t.Capture();
  t.SendKeys("9");
  EXPECT_EQ(t.WaitExit(), 0);
}

// torval's line through ser2net to a pseudo-terminal pair, portsim on the
// other end as the port controller with a machine that asks for a program.
TEST(Ser2net, TorvalScansThePortControllerThroughADeviceServer) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  if (!SocatAvailable()) GTEST_SKIP() << "socat is not installed";
  REQUIRE_SER2NET();
  TempDir disk, dir;
  const fs::path hostSide = dir / "host", simSide = dir / "sim", out = dir / "out";
  fs::create_directory(out);
  // socat joins two pseudo-terminals: ser2net serves one, portsim drives the other.
  const pid_t socat = fork();
  if (socat == 0) {
    const std::string a = "pty,raw,echo=0,link=" + hostSide.string(), b = "pty,raw,echo=0,link=" + simSide.string();
    execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reap{socat};
  ASSERT_TRUE(WaitExists(hostSide) && WaitExists(simSide));
  Ser2net server(dir.path(), fs::canonical(hostSide).string());
  ASSERT_TRUE(server.Ready()) << ReadHostFile(dir / "ser2net.log");
  // The machines are worked from a FIFO, once the host scans.
  const fs::path fifo = dir / "keys";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int keys = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(keys, 0);
  struct CloseKeys {
    int fd;
    ~CloseKeys() { close(fd); }
  } closeKeys{keys};
  Portsim portsim(dir.path(), {"--device", simSide.string(), "--baud", "4800", "--out", out.string(), "--interactive"},
                  fifo);
  fs::copy_file(fs::path(NCW_SOURCE_DIR) / "sample/disk/CONTENTS", disk / "CONTENTS");
  fs::copy_file(fs::path(NCW_SOURCE_DIR) / "sample/disk/PROG0003", disk / "PROG0003");
  WriteHostFile(disk / "DNCDATA", "COM1:4800\r\n\r\nACTIVITY\r\n4800\r\n0\r\n\r\n\r\n\r\n");
  TmuxSession t(std::string("exec ") + NCW_BIN_DIR + "/torval", disk.path().string(), {"NCW_COM1=" + server.Address()});
  ASSERT_TRUE(t.WaitFor(14, 20, "1    Display TORVAL demonstration messages", 30000)) << t.Capture();
  // The line stands at the rate of DNCDATA, not at ser2net's own 9600.
  const int line = open(hostSide.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(line, 0);
  EXPECT_EQ(LineRate(line), 4800);
  close(line);
  t.SendKeys("2");
  ASSERT_TRUE(t.WaitFor(14, 18, "  TORVAL is now actively scanning for inputs")) << t.Capture();
  ASSERT_NO_FATAL_FAILURE(Write(keys, "1 T0003\n"));
  const fs::path got = out / "machine1.out";
  ASSERT_TRUE(Eventually([&] { return Stripped(Text(got)).find("%\r\n") != std::string::npos; }, 30000))
      << t.Capture() << "\n"
      << Text(disk / "ACTIVITY") << Text(dir / "stderr");
  const std::string sent = Stripped(Text(got));
  EXPECT_NE(sent.find("N10 G90 G00 X0 Y0\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("N50 M30\r\n%\r\n"), std::string::npos) << sent;
  ASSERT_TRUE(
      Eventually([&] { return Text(disk / "ACTIVITY").find("Port 1:Program 0003 transmitted") != std::string::npos; },
                 10000))
      << Text(disk / "ACTIVITY");
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitFor(16, 20, "3    Exit & return to DOS operating system")) << t.Capture();
  t.SendKeys("3");
  EXPECT_EQ(t.WaitExit(), 0);
}

}  // namespace
}  // namespace ncw::test
