// The shop soak in its short form: tools/soak-shop with two torval hosts of
// 8 machines each and kelm on a replica-3 GlusterFS volume, a brick killed
// and started again, for about a minute. The script checks the disk, the
// log, the hosts and the status records itself and says so in its last
// lines; this test runs it and reads its verdict and its figures. Needs root,
// FUSE, glusterd and tmux: the script's exit status 77 says it cannot run,
// which skips the test, or fails it under CI.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>

namespace ncw::test {
namespace {

bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

struct Ran {
  int status = -1;
  std::string output;
};

Ran RunScript(const std::string& command) {
  Ran ran;
  FILE* out = popen((command + " 2>&1").c_str(), "r");
  if (!out) return ran;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, out)) > 0) ran.output.append(buffer, n);
  const int status = pclose(out);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

TEST(ShopSoak, TwoHostsAndKelmOnAReplicatedVolumeWithABrickKilled) {
  const std::string command = std::string("python3 ") + NCW_SOURCE_DIR + "/tools/soak-shop --build " + NCW_BUILD_DIR +
                              " --hosts 2 --minutes 0.5";
  const Ran ran = RunScript(command);
  if (ran.status == 77) {
    if (UnderCi()) FAIL() << ran.output;
    GTEST_SKIP() << ran.output;
  }
  EXPECT_EQ(ran.status, 0) << ran.output;
  // The script ran through to its figures, and they are of this shop.
  EXPECT_NE(ran.output.find("shop soak: 2 hosts, 16 machines"), std::string::npos) << ran.output;
  EXPECT_NE(ran.output.find("checks: all held"), std::string::npos) << ran.output;
  EXPECT_NE(ran.output.find("brick 2 (pid"), std::string::npos) << "no brick was killed:\n" << ran.output;
  EXPECT_NE(ran.output.find("brick 2 started again"), std::string::npos) << ran.output;
  std::smatch stores;
  ASSERT_TRUE(std::regex_search(ran.output, stores, std::regex(R"(machine stores (\d+), requests (\d+))")))
      << ran.output;
  EXPECT_GT(std::stoi(stores[1].str()), 0) << ran.output;
  EXPECT_GT(std::stoi(stores[2].str()), std::stoi(stores[1].str())) << ran.output;
  std::cout << ran.output.substr(ran.output.find("shop soak:"));
}

}  // namespace
}  // namespace ncw::test
