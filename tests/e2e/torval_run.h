// torval in tmux on the port-controller simulator, for the end-to-end tests:
// a data disk, portsim with its machines worked from a FIFO on its standard
// input, and the host scanning.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "portsim_run.h"
#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {

inline std::string Text(const fs::path& file) { return fs::exists(file) ? ReadHostFile(file) : std::string(); }

// The bytes without their parity bit.
inline std::string Stripped(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>(c & 0x7F);
  return bytes;
}

// Polls until `done` holds or `ms` passed.
template <typename Done>
bool Eventually(Done done, int ms) {
  for (int waited = 0; waited < ms; waited += 100) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

struct TorvalOnPortsim {
  TempDir disk, sim;
  fs::path link, out;
  int keys = -1;  // the machines' keyboard
  std::unique_ptr<Portsim> portsim;
  std::unique_ptr<TmuxSession> t;
  fs::path dataDir;              // torval's data disk: `disk` unless set before Start
  std::vector<std::string> env;  // more environment for torval ("K=V")
  // The line torval is given (NCW_COM1), once portsim runs: its link unless set.
  std::function<std::string()> hostLine;

  ~TorvalOnPortsim() {
    if (keys >= 0) close(keys);
  }
  // The sample files named, `dncdata` as DNCDATA, portsim (with `simArgs`
  // besides its line, out files and keyboard), torval scanning.
  void Start(const std::string& dncdata, const std::vector<std::string>& sampleFiles,
             const std::vector<std::string>& simArgs = {}) {
    const fs::path sample = fs::path(NCW_SOURCE_DIR) / "sample/disk";
    if (dataDir.empty()) dataDir = disk.path();
    for (const std::string& name : sampleFiles) fs::copy_file(sample / name, dataDir / name);
    WriteHostFile(dataDir / "DNCDATA", dncdata);
    const fs::path fifo = sim / "keys";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    keys = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(keys, 0);
    link = sim / "com1";
    out = sim / "out";
    fs::create_directory(out);
    std::vector<std::string> args{"--link", link.string(), "--out", out.string(), "--interactive"};
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    portsim = std::make_unique<Portsim>(sim.path(), args, fifo);
    ASSERT_TRUE(WaitExists(link)) << Text(sim / "stderr");
    plugArgs = {"--link", link.string(), "--out", out.string(), "--interactive"};
    std::vector<std::string> torvalEnv{"NCW_COM1=" + (hostLine ? hostLine() : link.string())};
    torvalEnv.insert(torvalEnv.end(), env.begin(), env.end());
    t = std::make_unique<TmuxSession>(std::string("exec ") + NCW_BIN_DIR + "/torval", dataDir.string(), torvalEnv);
    ASSERT_TRUE(t->WaitFor(14, 20, "1    Display TORVAL demonstration messages", 30000)) << t->Capture();
    t->SendKeys("2");
    ASSERT_TRUE(t->WaitFor(14, 18, "  TORVAL is now actively scanning for inputs")) << t->Capture();
  }
  // Lines for the machines: "3 T0012" makes machine 3 send T0012.
  void Machines(const std::string& lines) {
    ASSERT_EQ(write(keys, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  }
  // The controller's line pulled out: portsim killed, so that its end of the
  // pseudo-terminal closes at once, and its link taken away as a USB
  // adapter's device node goes (left behind, it could come to name another
  // program's new pseudo-terminal).
  void PullLine() {
    portsim.reset();
    fs::remove(link);
  }
  // A controller on the line again at the same path: a new portsim (with
  // `simArgs` besides its line, out files and keyboard).
  void PlugLine(const std::vector<std::string>& simArgs = {}) {
    std::vector<std::string> args = plugArgs;
    args.insert(args.end(), simArgs.begin(), simArgs.end());
    portsim = std::make_unique<Portsim>(sim.path(), args, sim / "keys");
  }
  std::vector<std::string> plugArgs;
  fs::path Received(int machine) const { return out / ("machine" + std::to_string(machine) + ".out"); }
  // ESC to the start menu, 3: the host ends with status 0.
  void Exit() {
    t->SendKeys("Escape");
    ASSERT_TRUE(t->WaitFor(16, 20, "3    Exit & return to DOS operating system")) << t->Capture();
    t->SendKeys("3");
    EXPECT_EQ(t->WaitExit(), 0);
  }
};

}  // namespace ncw::test
