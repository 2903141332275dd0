// Replays kept inputs through one fuzz target under the ordinary compiler:
//   fuzz_replay_<target> --target NAME --known-open FILE DIR...
// Every regular file in the directories is one input. An input fails by
// aborting (a failed check, an uncaught exception), which ends this program
// with a failure. Inputs that the known-open list names are faults still
// being fixed: each runs in a child process with a time limit and its outcome
// is reported without failing the replay.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

constexpr unsigned kKnownOpenSeconds = 3;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Run(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Runs a known-open input in a child; true when it failed there.
bool FailsInChild(const std::string& bytes, std::string& how) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    how = "could not fork";
    return true;
  }
  if (pid == 0) {
    alarm(kKnownOpenSeconds);
    Run(bytes);
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
  if (WIFSIGNALED(status))
    how = WTERMSIG(status) == SIGALRM ? "took longer than " + std::to_string(kKnownOpenSeconds) + " s"
                                      : std::string("signal ") + strsignal(WTERMSIG(status));
  else
    how = "exit " + std::to_string(WEXITSTATUS(status));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string target, knownOpenPath;
  std::vector<fs::path> dirs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--target" && i + 1 < argc)
      target = argv[++i];
    else if (arg == "--known-open" && i + 1 < argc)
      knownOpenPath = argv[++i];
    else
      dirs.emplace_back(arg);
  }
  if (target.empty()) {
    std::fprintf(stderr, "usage: %s --target NAME [--known-open FILE] DIR...\n", argv[0]);
    return 2;
  }
  const auto knownOpen = ncw::fuzz::ReadKnownOpen(knownOpenPath.empty() ? nullptr : knownOpenPath.c_str());

  std::vector<fs::path> inputs;
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file() && entry.path().filename() != ".gitkeep") inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());

  // A list entry for this target must name a kept input.
  int failures = 0;
  const std::string prefix = target + "/";
  for (const std::string& entry : knownOpen) {
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    bool found = std::any_of(inputs.begin(), inputs.end(),
                             [&](const fs::path& p) { return p.filename() == entry.substr(prefix.size()); });
    if (!found) {
      std::fprintf(stderr, "known-open entry %s names no kept input\n", entry.c_str());
      ++failures;
    }
  }

  int replayed = 0, open = 0;
  for (const fs::path& input : inputs) {
    const std::string bytes = ReadAll(input);
    const std::string name = input.filename().string();
    if (knownOpen.count(prefix + name)) {
      ++open;
      std::string how;
      if (FailsInChild(bytes, how))
        std::printf("known open, still failing (%s): %s\n", how.c_str(), input.c_str());
      else
        std::printf(
            "known open, runs clean in this build (without sanitizers undefined behaviour may pass;"
            " once fixed, take it off the list): %s\n",
            input.c_str());
      continue;
    }
    std::printf("replay %s\n", input.c_str());
    std::fflush(stdout);
    Run(bytes);
    ++replayed;
  }
  std::printf("%s: %d inputs replayed, %d known open\n", target.c_str(), replayed, open);
  if (replayed == 0) {
    std::fprintf(stderr, "no input to replay for %s\n", target.c_str());
    ++failures;
  }
  return failures ? 1 : 0;
}
