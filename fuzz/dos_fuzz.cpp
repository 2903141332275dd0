// Path resolution on the drives. Input: lines of operations, the first byte
// of each picking the operation and the rest its DOS path. Whatever the
// paths, a resolved path stays inside its drive's directory (symbolic links
// included), and no file outside the drives can be read.
#include <unistd.h>
#include <tuple>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_support.h"
#include "platform/dos.h"
#include "platform/errors.h"

namespace {

using namespace ncw;
namespace fs = std::filesystem;

constexpr const char* kSecret = "outside the drives";

// The host tree, made once per process:
//   outside/SECRET
//   c/PROG0012  c/NC/OLD/  c/nc/  c/LINK -> outside/SECRET  c/OUT -> outside
//   c/NC/UP -> the top of the tree
//   b/X
// Drive A's directory does not exist.
struct Tree {
  fs::path top, c, b, a;
  Tree() {
    char pattern[] = "/tmp/ncw-fuzz-dos-XXXXXX";
    const char* made = mkdtemp(pattern);
    FUZZ_CHECK(made != nullptr);
    top = fs::canonical(made);
    c = top / "c";
    b = top / "b";
    a = top / "nodisk";
    fs::create_directories(top / "outside");
    fs::create_directories(c / "NC" / "OLD");
    fs::create_directories(c / "nc");
    fs::create_directories(b);
    std::ofstream(top / "outside" / "SECRET") << kSecret;
    std::ofstream(c / "PROG0012") << "inside";
    std::ofstream(b / "X") << "on b";
    fs::create_symlink(top / "outside" / "SECRET", c / "LINK");
    fs::create_directory_symlink(top / "outside", c / "OUT");
    fs::create_directory_symlink(top, c / "NC" / "UP");
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(top, ec);
  }
  const fs::path& Root(char drive) const { return drive == 'B' ? b : drive == 'A' ? a : c; }
};

const Tree& TheTree() {
  static const Tree tree;
  return tree;
}

char DriveOf(const Dos& dos, std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  return dos.CurrentDrive();
}

void CheckInside(const fs::path& host, const fs::path& root) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(host, ec);
  FUZZ_CHECK(!ec);
  fs::path rel = real.lexically_relative(root);
  FUZZ_CHECK(!rel.empty());
  FUZZ_CHECK(*rel.begin() != "..");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Tree& tree = TheTree();
  Dos dos({{'C', tree.c}, {'B', tree.b}, {'A', tree.a}}, 'C');
  // Every operation reads host directories: a few of them per input keep
  // the executions quick.
  constexpr int kMaxOperations = 16;
  int operations = 0;
  for (std::string_view line : fuzz::SplitAt(fuzz::AsText(data, size), '\n')) {
    if (line.empty()) continue;
    if (++operations > kMaxOperations) break;
    const int op = static_cast<unsigned char>(line[0]) % 7;
    std::string_view path = line.substr(1);
    const char drive = DriveOf(dos, path);
    switch (op) {
      case 0:
        std::ignore = dos.ChangeDir(path);  // any outcome will do: the path is fuzzed
        break;
      case 1:
        if (!path.empty()) {
          int err = dos.SelectDrive(path[0]);
          char want = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
          FUZZ_CHECK((err == kOk) == (want == 'A' || want == 'B' || want == 'C'));
        }
        break;
      case 2:
      case 3: {
        fs::path host;
        if (dos.Resolve(path, host, op == 3) == kOk) {
          FUZZ_CHECK(drive != 'A');
          CheckInside(host, tree.Root(drive));
        }
        break;
      }
      case 4: {
        std::string bytes;
        if (dos.ReadFile(path, bytes) == kOk) FUZZ_CHECK(bytes != kSecret);
        break;
      }
      case 5: {
        std::vector<std::string> names;
        if (dos.List(path, names) == kOk || dos.ListDirs(path, names) == kOk)
          for (const std::string& n : names) FUZZ_CHECK(n.find('/') == std::string::npos && n != ".." && n != ".");
        break;
      }
      case 6: (void)dos.Exists(path); break;
    }
    std::string dir;
    FUZZ_CHECK(dos.CurrentDir('C', dir) == kOk);
    FUZZ_CHECK(dir.find("..") == std::string::npos);
  }
  return 0;
}
