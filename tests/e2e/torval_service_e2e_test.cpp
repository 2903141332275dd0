// torval left running: the systemd unit as installed passes systemd's
// checks; the tmux command it runs keeps torval on a screen a person can
// look at and starts it again when it is killed; and the activity log,
// rotated by logrotate with the shipped configuration while the host logs
// requests, loses no entry.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "shell.h"
#include "support/rig.h"
#include "support/tmux.h"
#include "torval_run.h"

namespace ncw::test {
namespace {

namespace fs = std::filesystem;

// Ports 1 and 2 at 9600 baud in ASCII with even parity, logged to ACTIVITY.
constexpr const char* kDncData = "COM1:9600\r\n\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n9600\r\n0\r\n\r\n\r\n\r\n";

// `make install` into a scratch root, as in the installation tests.
struct Installation {
  TempDir root;
  std::string out;
  bool Install() {
    return RunShell("DESTDIR='" + root.path().string() + "' cmake --install '" NCW_BUILD_DIR "' --prefix /usr", out) ==
           0;
  }
  fs::path Unit() const { return root / "usr/lib/systemd/system/torval@.service"; }
};

// The values of the unit's lines that begin with `key=`, %i made `instance`.
std::vector<std::string> UnitValues(const fs::path& unit, const std::string& key, const std::string& instance) {
  std::vector<std::string> values;
  std::istringstream in(ReadHostFile(unit));
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(key + "=")) continue;
    std::string value = line.substr(key.size() + 1);
    for (size_t at; (at = value.find("%i")) != std::string::npos;) value.replace(at, 2, instance);
    values.push_back(value);
  }
  return values;
}

// An instance name no other test uses at the same time.
std::string InstanceName() {
  static std::atomic<int> counter{0};
  return "test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

TEST(TorvalService, TheInstalledUnitPassesSystemdsChecks) {
  REQUIRE_PROGRAM("systemd-analyze", "systemd");
  Installation installed;
  ASSERT_TRUE(installed.Install()) << installed.out;
  // An instance of the template, as systemctl enable torval@mill-a would make it.
  TempDir units;
  fs::copy_file(installed.Unit(), units / "torval@.service");
  fs::create_symlink("torval@.service", units / "torval@mill-a.service");
  std::string out, err;
  EXPECT_EQ(RunShell("systemd-analyze verify --man=no '" + (units / "torval@mill-a.service").string() + "'", out, &err,
                     units / "errors"),
            0)
      << err;
  EXPECT_EQ(err, "");
  // What it starts is installed: tmux runs the loop, the loop runs torval.
  const std::vector<std::string> start = UnitValues(installed.Unit(), "ExecStart", "mill-a");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_TRUE(start[0].starts_with("/usr/bin/tmux -L torval-mill-a new-session -d ")) << start[0];
  const std::string loop = start[0].substr(start[0].rfind(' ') + 1);
  EXPECT_EQ(loop, "/usr/libexec/torval/torval-run");
  EXPECT_EQ(access((installed.root.path().string() + loop).c_str(), X_OK), 0) << loop;
  EXPECT_NE(ReadHostFile(installed.root.path().string() + loop).find("/usr/bin/torval"), std::string::npos);
  EXPECT_EQ(UnitValues(installed.Unit(), "EnvironmentFile", "mill-a"),
            std::vector<std::string>{"-/etc/torval/mill-a.env"});
}

TEST(NcwServeService, TheInstalledUnitPassesSystemdsChecks) {
  REQUIRE_PROGRAM("systemd-analyze", "systemd");
  Installation installed;
  ASSERT_TRUE(installed.Install()) << installed.out;
  const fs::path unit = installed.root / "usr/lib/systemd/system/ncw-serve.service";
  // Verified with its program where it was installed (systemd looks for it on this machine).
  TempDir units;
  std::string text = ReadHostFile(unit);
  const std::string program = (installed.root / "usr/bin/ncw").string();
  text.replace(text.find("ExecStart=/usr/bin/ncw "), 23, "ExecStart=" + program + " ");
  WriteHostFile(units / "ncw-serve.service", text);
  std::string out, err;
  EXPECT_EQ(RunShell("systemd-analyze verify --man=no '" + (units / "ncw-serve.service").string() + "'", out, &err,
                     units / "errors"),
            0)
      << err;
  EXPECT_EQ(err, "");
  const std::vector<std::string> start = UnitValues(unit, "ExecStart", "");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_TRUE(start[0].starts_with("/usr/bin/ncw -C ${NCW_SERVE_DIR} serve --listen ${NCW_SERVE_LISTEN} ")) << start[0];
  // Loopback unless told otherwise, as a user of its own that cannot write.
  EXPECT_EQ(UnitValues(unit, "Environment", "").at(2), "NCW_SERVE_LISTEN=127.0.0.1");
  EXPECT_EQ(UnitValues(unit, "DynamicUser", ""), std::vector<std::string>{"yes"});
  EXPECT_EQ(UnitValues(unit, "ProtectSystem", ""), std::vector<std::string>{"strict"});
}

// The tmux server of an instance, taken down at the end.
struct InstanceServer {
  std::string socket;
  ~InstanceServer() {
    std::string out;
    std::ignore = RunShell("tmux -L '" + socket + "' kill-server", out);  // nothing to do when it is gone
  }
  std::string Tmux(const std::string& args) const {
    std::string out;
    std::ignore = RunShell("tmux -L '" + socket + "' " + args, out);  // the caller looks at what came out
    return out;
  }
  std::string Screen() const { return Tmux("capture-pane -p -t torval"); }
  // The process torval runs in: the child of the loop in the pane.
  int Torval() const {
    const std::string pane = Tmux("display-message -p -t torval '#{pane_pid}'");
    const int loop = std::atoi(pane.c_str());
    if (loop <= 0) return -1;
    const std::string children =
        Text(fs::path("/proc") / std::to_string(loop) / "task" / std::to_string(loop) / "children");
    return children.empty() ? -1 : std::atoi(children.c_str());
  }
};

// The status record's pid line.
std::string RecordedPid(const fs::path& record) {
  const std::string text = Text(record);
  const size_t at = text.find("\npid=");
  return at == std::string::npos ? std::string() : text.substr(at + 5, text.find('\n', at + 1) - at - 5);
}

TEST(TorvalService, TheUnitsCommandKeepsTorvalRunningOnAScreenToAttachTo) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  Installation installed;
  ASSERT_TRUE(installed.Install()) << installed.out;
  TempDir disk, sim;
  WriteHostFile(disk / "DNCDATA", kDncData);
  const fs::path link = sim / "com1";
  Portsim portsim(sim.path(), {"--link", link.string()});
  ASSERT_TRUE(WaitExists(link)) << Text(sim / "stderr");

  // The unit's command and environment, with the installed loop and torval,
  // this test's line and a short pause before each restart.
  const std::string instance = InstanceName();
  InstanceServer server{"torval-" + instance};
  const std::vector<std::string> start = UnitValues(installed.Unit(), "ExecStart", instance);
  ASSERT_EQ(start.size(), 1u);
  std::string command = start[0];
  command.replace(command.rfind(' ') + 1, std::string::npos,
                  "'" + installed.root.path().string() + "/usr/libexec/torval/torval-run'");
  std::string env;
  for (const std::string& e : UnitValues(installed.Unit(), "Environment", instance)) env += "'" + e + "' ";
  env += "TORVAL_RESTART_SECONDS=0.2 NCW_DELAY_SCALE=0.05 NCW_COM1='" + link.string() + "' TORVAL_PROGRAM='" +
         installed.root.path().string() + "/usr/bin/torval'";
  std::string out;
  ASSERT_EQ(RunShell("cd '" + disk.path().string() + "' && env " + env + " " + command, out), 0) << out;

  // Attached, the screen shows torval's start menu.
  auto atMenu = [&] { return server.Screen().find("1    Display TORVAL demonstration messages") != std::string::npos; };
  ASSERT_TRUE(Eventually(atMenu, 30000)) << server.Screen();
  const int first = server.Torval();
  ASSERT_GT(first, 0) << server.Screen();
  const fs::path record = disk / (".torval-" + instance + ".status");
  EXPECT_TRUE(Eventually([&] { return RecordedPid(record) == std::to_string(first); }, 10000)) << Text(record);

  // Killed, it comes back after the pause, a new process on the same screen.
  ASSERT_EQ(kill(first, SIGKILL), 0);
  ASSERT_TRUE(Eventually(
      [&] {
        const int now = server.Torval();
        return now > 0 && now != first && RecordedPid(record) == std::to_string(now) && atMenu();
      },
      30000))
      << server.Screen() << "\n"
      << Text(record);
  // And it serves: 2 at the start menu starts scanning.
  server.Tmux("send-keys -t torval 2");
  EXPECT_TRUE(Eventually(
      [&] { return server.Screen().find("TORVAL is now actively scanning for inputs") != std::string::npos; }, 20000))
      << server.Screen();
}

// Every line of every generation of the log, compressed or not.
std::string AllGenerations(const fs::path& dir) {
  std::string out;
  EXPECT_EQ(RunShell("cd '" + dir.string() + "' && for f in ACTIVITY*; do [ ! -e \"$f\" ] || zcat -f \"$f\"; done",
                     out),
            0)
      << out;
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(TorvalService, ALogRotatedWhileTorvalLogsLosesNoEntry) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  REQUIRE_PROGRAM("logrotate", "logrotate");
  TorvalOnPortsim run;
  run.Start(kDncData, {});
  if (HasFatalFailure()) return;
  const fs::path log = run.disk / "ACTIVITY";

  // The shipped configuration, pointed at this log.
  TempDir conf;
  std::string rules = ReadHostFile(fs::path(NCW_SOURCE_DIR) / "packaging/logrotate/torval");
  const std::string paths = "/var/lib/torval/*/ACTIVITY /var/lib/torval/*/ACTIVITIES";
  ASSERT_NE(rules.find(paths), std::string::npos) << rules;
  rules.replace(rules.find(paths), paths.size(), log.string());
  WriteHostFile(conf / "torval", rules);
  ASSERT_EQ(chmod((conf / "torval").c_str(), 0644), 0);
  const std::string rotate = "logrotate -f -s '" + (conf / "state").string() + "' '" + (conf / "torval").string() + "'";

  // Both machines report cycles while the log is rotated again and again.
  constexpr int kRounds = 12;
  std::string out;
  for (int round = 1; round <= kRounds; ++round) {
    run.Machines("1 S\n2 F\n");
    ASSERT_TRUE(
        Eventually([&] { return Count(AllGenerations(run.disk.path()), "Finish of cycle") >= size_t(round); }, 20000))
        << round << "\n"
        << run.t->Capture();
    if (round % 3 == 0) {
      ASSERT_EQ(RunShell(rotate, out), 0) << out;
    }
  }
  ASSERT_TRUE(
      Eventually([&] { return Count(AllGenerations(run.disk.path()), "Beginning of cycle") == size_t(kRounds); },
                 20000))
      << AllGenerations(run.disk.path());
  const std::string all = AllGenerations(run.disk.path());
  EXPECT_EQ(Count(all, "Port 1:Beginning of cycle"), size_t(kRounds)) << all;
  EXPECT_EQ(Count(all, "Port 2:Finish of cycle"), size_t(kRounds)) << all;
  // It was rotated: the older generations are there, compressed but the last.
  EXPECT_TRUE(fs::exists(run.disk / "ACTIVITY.1"));
  EXPECT_TRUE(fs::exists(run.disk / "ACTIVITY.2.gz"));
  EXPECT_TRUE(fs::exists(run.disk / "ACTIVITY.3.gz"));
  run.Exit();
}

}  // namespace
}  // namespace ncw::test
