#include "dnc/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/ui.h"
#include "dnc_rig.h"

namespace ncw {
namespace {

using test::DncData;
using test::DncRig;

TEST(DncTerminal, KeyTable) {
  DncRig r(DncData(8));
  struct Case {
    Key key;
    std::string text;
    int port;
    bool echo;
  };
  const Case cases[] = {
      {Key::Char('a'), "\xe1", 0, true},   // 97 with the even-parity bit
      {Key::Char('A'), "A", 0, true},      // 65 has an even count of one bits
      {Key::Char(0xe1), "\xe1", 0, true},  // bit 7 cleared first: a
      {keys::F(3),
       "\x14"
       "3",
       3, false},
      {keys::F(8),
       "\x14"
       "8",
       8, false},
      {keys::F(10), "\x14J\x14K", 0, false},
      {keys::ShiftF(1),
       "\x14"
       "A",
       0, false},
      {keys::ShiftF(4),
       "\x14"
       "B",
       0, false},
      {keys::ShiftF(9),
       "\x14"
       "D",
       0, false},
      {keys::ShiftF(10), "", 0, false},
      {Key::Ext(keys::kUp), "", 0, false},
  };
  for (const Case& c : cases) {
    const TerminalKey t = PrepareTerminalKey(r.h, c.key);
    EXPECT_EQ(t.text, c.text) << int(c.key.ch) << "/" << int(c.key.scan);
    EXPECT_EQ(t.port, c.port) << int(c.key.scan);
    EXPECT_EQ(t.echo, c.echo) << int(c.key.ch);
  }
}

TEST(DncTerminal, ReceivedTextBreaksOncePerLineAndLosesParity) {
  DncRig r(DncData(1));
  r.rig.p.screen.Locate(20, 1);
  ShowTerminalText(r.rig.p, "N1\r\n\xcE\xb2\r\n", 15);  // N2 with parity bits
  EXPECT_EQ(r.rig.At(20, 1, 3), "N1 ");
  EXPECT_EQ(r.rig.At(21, 1, 3), "N2 ");
  EXPECT_EQ(r.rig.AttrAt(21, 1), 15);
  EXPECT_EQ(r.rig.p.screen.CursorRow(), 22);
  EXPECT_EQ(r.rig.p.screen.Attr(), 7);
}

TEST(DncTerminal, TypedKeysGoOnTheLineAndF3ChangesThePortInPlace) {
  DncRig r(DncData(8));
  r.h.port = 5;
  EnterTerminalMode(r.h);
  EXPECT_EQ(r.rig.At(10, CentreColumn(53), 53), "Scanning halted - You are now in direct terminal mode");
  EXPECT_EQ(r.rig.At(16, CentreColumn(40), 40), "Press F9 key to resume DNC scanning mode");
  r.rig.keys.Polled(1, Key::Char('a'));
  r.rig.keys.Polled(1, keys::F(3));
  r.rig.keys.Polled(1, Key::Char('b'));
  r.rig.keys.Polled(1, keys::F(10));       // not a trap here: the buffer dump
  r.line.IncomingAt(500, "\xcf\x4b\r\n");  // OK with a parity bit on the O
  r.rig.keys.Timed(2000, keys::F(9));
  const size_t before = r.line.SentBytes().size();
  try {
    TerminalLoop(r.h);
  } catch (const KeyTrapped& t) {
    EXPECT_EQ(t.scan, keys::kF9);
  }
  EXPECT_EQ(r.line.SentBytes().substr(before),
            "\xe1\x14"
            "3\xe2\x14J\x14K");
  EXPECT_EQ(r.h.port, 3);
  EXPECT_EQ(r.rig.At(1, 78, 3), " 3 ");
  EXPECT_EQ(r.rig.At(20, 1, 4), "abOK");
  EXPECT_EQ(r.rig.AttrAt(20, 1), 7);
  EXPECT_EQ(r.rig.AttrAt(20, 3), 15);
  EXPECT_EQ(r.rig.p.screen.CursorRow(), 21);
  EXPECT_TRUE(r.rig.p.screen.CursorVisible());
}

TEST(DncTerminal, AnErrorOfTheLineIsShownAndTheTerminalGoesOn) {
  DncRig r(DncData(2));
  EnterTerminalMode(r.h);
  r.line.IncomingAt(100, "X");
  r.line.FailNextRead(57);
  r.line.IncomingAt(3000, "Y");
  r.rig.keys.Timed(5000, keys::F(9));
  try {
    TerminalLoop(r.h);
  } catch (const KeyTrapped&) {
  }
  EXPECT_NE(r.rig.Dump().find("Error # 57"), std::string::npos);
  EXPECT_EQ(r.rig.At(20, 1, 2), "XY") << "the loop started over at row 20";
}

// F9 from scanning to terminal mode and back, many times: each return sweeps
// the controller's buffers and scanning goes on; the stack never grows.
TEST(DncTerminal, RoundTripsThroughTerminalModeKeepTheStackFlat) {
  DncRig r(DncData(3));
  const int trips = 30;
  for (int i = 0; i < trips; ++i) {
    r.rig.keys.Polled(1, keys::F(9));
    r.rig.keys.Polled(1, Key::Char('x'));
    r.rig.keys.Timed(500, keys::F(9));
  }
  r.rig.keys.Polled(2, Key::Char('3'));
  EXPECT_EQ(RunDncHost(r.h), 0);
  const std::string sent = r.line.SentBytes();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 'x'), trips) << "x typed in every trip";
  // Each trip ends with the sweep over ports 1-8, then scanning goes on with port 1.
  std::vector<int> expect;
  for (int i = 0; i < trips; ++i) {
    expect.push_back(1);
    for (int port = 1; port <= 8; ++port) expect.push_back(port);
  }
  expect.push_back(1);
  expect.push_back(2);
  EXPECT_EQ(r.line.polls, expect);
  ASSERT_GT(r.line.depths.size(), 100u);
  const size_t third = r.line.depths.size() / 3;
  const uintptr_t early = *std::min_element(r.line.depths.begin(), r.line.depths.begin() + third);
  const uintptr_t late = *std::min_element(r.line.depths.end() - third, r.line.depths.end());
  EXPECT_EQ(early, late);
}

// Back from terminal mode the sweep leaves port 8 current: with fewer ports
// the loop goes on with port 1, with eight with port 8 and then port 1.
TEST(DncTerminal, BackFromTerminalModeTheLoopGoesOnAfterTheSweep) {
  struct Case {
    int ports;
    std::vector<int> after;  // the polls after the sweep
  };
  for (const Case& c : {Case{3, {1, 2}}, Case{8, {8, 1}}}) {
    DncRig r(DncData(c.ports));
    r.rig.keys.Polled(1, keys::F(9));
    r.rig.keys.Timed(300, keys::F(9));
    r.rig.keys.Polled(2, Key::Char(3));  // Ctrl+Break at the second pass
    std::string clearing;
    r.line.onPoll = [&](int) {
      if (r.line.polls.size() == 4) clearing = r.rig.Row(15);
    };
    EXPECT_EQ(RunDncHost(r.h), 0);
    ASSERT_EQ(r.line.polls.size(), 11u) << c.ports;
    EXPECT_EQ(std::vector<int>(r.line.polls.begin() + 9, r.line.polls.end()), c.after) << c.ports;
    EXPECT_EQ(clearing.substr(CentreColumn(26) - 1), "Clearing all input buffers");
  }
}

TEST(DncTerminal, F10KeepsScanningAndSaysTheEditorIsNotThere) {
  DncRig r(DncData(2));
  r.rig.keys.Polled(1, keys::F(10));
  r.rig.keys.Polled(3, Key::Char('3'));
  std::string row20;
  r.line.onPoll = [&](int) {
    if (r.line.polls.size() == 3) row20 = r.rig.Row(20);
  };
  EXPECT_EQ(RunDncHost(r.h), 0);
  EXPECT_EQ(row20.substr(CentreColumn(kNoEditorText.size()) - 1), std::string(kNoEditorText));
  EXPECT_EQ(r.line.polls[0], 1);
  EXPECT_EQ(r.line.polls[1], 1) << "the pass was abandoned; the same port again";
  EXPECT_EQ(r.line.polls[2], 2);
}

}  // namespace
}  // namespace ncw
