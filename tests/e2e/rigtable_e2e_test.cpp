// The machine data program in a real terminal: started from the programming
// system's main menu, a mill entered from start to store and done, and the
// programming system back at its title.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/rig.h"
#include "support/tmux.h"

namespace ncw::test {
namespace {

namespace fs = std::filesystem;

struct Question {
  // Used here for the failure message only, but it also gives the place in the stored file: item n
  // is line n, which is lines[n - 1] in ExpectedMillFile.
  int item;
  int row, col;
  std::string text;   // stands on the question's screen
  std::string reply;  // as typed with Caps Lock on
};

// The questions a mill with tool changer is asked (2, 13 and 47 are for
// lathes and for machines without one), each with a text of its own screen.
std::vector<Question> MillQuestions() {
  // The order is the order of asking, since the test walks the list once and waits for each text
  // in turn. Some replies are untidy on purpose, to show the cleaning: lower case letters, a comma
  // and a space in "g04, g28", and a minus sign in "-12.5".
  std::vector<Question> q = {
      {1, 8, 30, "SELECT MACHINE TYPE:", "1"},
      {3, 10, 23, "ENTER X AXIS RAPID SPEED (INCHES/MIN.)", "400"},
      {4, 10, 23, "ENTER Y AXIS RAPID SPEED (INCHES/MIN.)", "400"},
      {5, 10, 23, "ENTER Z AXIS RAPID SPEED (INCHES/MIN.)", "300"},
      {6, 10, 29, "RAPID MOVES ARE NOT INTERPOLATED", "2"},
      {7, 10, 18, "ENTER ACCEL/DECEL TIME FOR X AXIS", "150"},
      {8, 10, 18, "ENTER ACCEL/DECEL TIME FOR Y AXIS", "150"},
      {9, 10, 18, "ENTER ACCEL/DECEL TIME FOR Z AXIS", "200"},
      {10, 10, 23, "ENTER NUMBER OF TOOL OFFSETS AVAILABLE", "32"},
      {11, 10, 19, "NUMBER OF TOOLS (if no tool changer enter 1)", "12"},
      {12, 10, 20, "ENTER AVERAGE TOOL CHANGE TIME (in seconds)", "4.5"},
      {14, 10, 18, "ENTER ALL ILLEGAL ADDRESSES AS A STRING OF LETTERS", "bcuvw"},
      {15, 10, 21, "ENTER ALL ADDRESSES WHICH CAN BE NEGATIVE", "xyzijk"},
      {16, 10, 18, "ENTER ALL ADDRESSES WHICH CAN HAVE A DECIMAL POINT", "XYZ"},
      {17, 10, 27, "WITHOUT A DECIMAL POINT, `X 1' = X .0001", "1"},
      {18, 10, 26, "PROGRAMMING INCREMENT (INCH)", "2"},
      {19, 10, 24, "PROGRAMMING INCREMENT (METRIC)", "2"},
      {20, 12, 12, "THE  +X TRAVEL LIMIT (in inches).", "10"},
      {21, 10, 12, "ENTER DISTANCE FROM MACHINE HOME (set-up point) TO  -X LIMIT.", "-12.5"},
      {22, 10, 12, "ENTER DISTANCE FROM MACHINE HOME (set-up point) TO  +Y LIMIT.", "1"},
      {23, 10, 12, "ENTER DISTANCE FROM MACHINE HOME (set-up point) TO  -Y LIMIT", "8"},
      {24, 10, 12, "ENTER DISTANCE FROM MACHINE HOME (set-up point) TO  +Z LIMIT", "0"},
      {25, 10, 12, "ENTER DISTANCE FROM MACHINE HOME (set-up point) TO  -Z LIMIT", "20"},
      {26, 10, 10, "ENTER ALL G-CODES OF GROUP # 0  AS", "g04, g28"},
      {27, 10, 15, "ENTER ALL G-CODES OF GROUP # 1 AS", "00010203"},
  };
  // Groups 2 to 15 become items 28 to 41. Groups 0 and 1 are in the table above because their
  // texts are spaced differently. Only group 2 gets codes; the empty replies of the others are
  // sent as Enter alone.
  for (int group = 2; group <= 15; ++group)
    q.push_back({26 + group, 10, 15, "ENTER ALL G-CODES OF GROUP # " + std::to_string(group) + "  AS",
                 group == 2 ? "171819" : ""});
  q.push_back({42, 10, 23, "POWER-UP STATE IS RAPID TRAVERSE (G00)", "1"});
  q.push_back({43, 10, 26, "POWER-UP STATE IS ABSOLUTE (G90)", "1"});
  q.push_back({44, 10, 24, "POWER-UP STATE IS INCH PROGRAMMING", "1"});
  q.push_back({45, 10, 12, "ENTER ALL M-CODES USED AS A STRING OF NUMBERS.", "0003040530"});
  q.push_back({46, 10, 15, "WHEN F-CODE IS PROGRAMMED WITHOUT A DECIMAL POINT:", "1"});
  return q;
}

// The file as stored: replies cleaned, skipped items empty.
std::string ExpectedMillFile() {
  // All 47 lines start empty, and those not set below must stay so: items 2, 13 and 47, which a
  // mill with a tool changer is not asked, and items 29 to 41, the G-code groups answered with
  // Enter alone.
  std::vector<std::string> lines(47);
  lines[0] = "1";
  lines[2] = "400";
  lines[3] = "400";
  lines[4] = "300";
  lines[5] = "2";
  lines[6] = "150";
  lines[7] = "150";
  lines[8] = "200";
  lines[9] = "32";
  lines[10] = "12";
  lines[11] = "4.5";
  lines[13] = "BCUVW";
  lines[14] = "XYZIJK";
  lines[15] = "XYZ";
  lines[16] = "1";
  lines[17] = "2";
  lines[18] = "2";
  lines[19] = "10";
  // Typed as -12.5: the limit is stored without its sign.
  lines[20] = "12.5";
  lines[21] = "1";
  lines[22] = "8";
  lines[23] = "0";
  lines[24] = "20";
  // Typed as "g04, g28": capitals, with the comma and the space gone.
  lines[25] = "G04G28";
  lines[26] = "00010203";
  lines[27] = "171819";
  lines[41] = "1";
  lines[42] = "1";
  lines[43] = "1";
  lines[44] = "0003040530";
  lines[45] = "1";
  std::string text;
  // An empty item still gets its CR LF, which keeps every later item on its own line number. The
  // closing 0x1A is the DOS end-of-file mark.
  for (const auto& l : lines) text += l + "\r\n";
  return text + "\x1a";
}

// Tells that the name exists, not that the contents are complete. The look after the loop catches
// a file that came during the last sleep, and makes a timeout of 0 a single check.
bool WaitForFile(const fs::path& path, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fs::exists(path);
}

TEST(RigtableEndToEnd, MillEnteredFromTheKelmMenuAndBackToKelm) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir disk;
  std::string kelm = std::string(NCW_BIN_DIR) + "/kelm";
  ASSERT_TRUE(fs::exists(kelm));
  // kelm runs in the disk's directory, and rigtable is then started by kelm itself through choice
  // 8, so the way between the two programs is tested too.
  TmuxSession s("exec '" + kelm + "'", disk.path().string());

  ASSERT_TRUE(s.WaitFor(5, 29, "KELM PROGRAMMING SYSTEM")) << s.Capture();
  ASSERT_TRUE(s.WaitFor(15, 24, "8    ENTER MACHINE DATA FILE")) << s.Capture();
  s.SendText("8");

  ASSERT_TRUE(s.WaitFor(1, 21, "MACHINE DATA FILE PROGRAM `RIGTABLE.EXE'")) << s.Capture();
  // The title has been waited for, so a timeout of 0 is enough to look at the same screen.
  EXPECT_TRUE(s.WaitFor(3, 28, "NO MACHINE FILES ON DISK", 0));
  s.SendText("1");
  ASSERT_TRUE(s.WaitFor(10, 15, "ENTER A FOUR CHARACTER NAME")) << s.Capture();
  s.SendText("mi01");  // Caps Lock is on: it arrives as MI01
  s.SendKeys("Enter");

  for (const auto& q : MillQuestions()) {
    // Waiting for the question's own text keeps the replies in step: the X, Y and Z speed
    // questions share one position and differ by the axis letter, and a reply typed too early
    // could go to the wrong one.
    ASSERT_TRUE(s.WaitFor(q.row, q.col, q.text)) << "question " << q.item << "\n" << s.Capture();
    ASSERT_TRUE(s.WaitFor(1, 32, "MACHINE FILE : MI01", 0)) << s.Capture();
    if (!q.reply.empty()) s.SendText(q.reply);
    s.SendKeys("Enter");
  }

  ASSERT_TRUE(s.WaitFor(5, 30, "DATA ENTRY COMPLETED")) << s.Capture();
  fs::path file = disk / "MDF-MI01";
  // Answering the last question must not write anything; the file may appear only after the w.
  EXPECT_FALSE(fs::exists(file));
  s.SendText("w");
  ASSERT_TRUE(WaitForFile(file, 10000));
  ASSERT_TRUE(s.WaitFor(14, 28, "DONE - RETURN TO KELM MAIN MENU")) << s.Capture();
  // The menu is drawn again after the store; give it its moment to take keys.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  s.SendText("d");

  // The title shows that rigtable has handed the terminal back to kelm. The file is compared only
  // now, well after the store, and byte for byte.
  ASSERT_TRUE(s.WaitFor(5, 29, "KELM PROGRAMMING SYSTEM")) << s.Capture();
  EXPECT_EQ(ReadHostFile(file), ExpectedMillFile());
  // One machine file, and no temporary file of the store left behind.
  std::vector<std::string> machineFiles;
  for (const auto& e : fs::directory_iterator(disk.path())) {
    std::string name = e.path().filename().string();
    // The lock file is the one dot name allowed on the disk; another one would be a leftover of
    // the store.
    if (name != ".NCW-LOCK") {
      EXPECT_NE(name.substr(0, 1), ".") << name;
    }
    if (name.substr(0, 3) == "MDF") machineFiles.push_back(name);
  }
  // Comparing the whole list also catches a second file whose name begins with MDF.
  EXPECT_EQ(machineFiles, std::vector<std::string>{"MDF-MI01"});
}

}  // namespace
}  // namespace ncw::test
