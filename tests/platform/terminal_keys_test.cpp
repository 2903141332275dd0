// KeyDecoder: terminal byte sequences to PC keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include <string>
#include <vector>

#include "doubles/virtual_clock.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/terminal.h"

namespace ncw {
namespace {

// Checks how terminal bytes become PC keys at three levels. The decoder is first driven alone,
// where time exists just as an explicit Timeout call; then EscapeTiming joins a decoder to a
// virtual clock; last, TerminalKeys reads real bytes from a pipe. Decode returns the keys
// completed by one call, while an unfinished sequence stays in the decoder. Tests that split a
// sequence therefore pass the same decoder twice, and a test that needs a clean start makes a new
// one.
std::vector<Key> Decode(KeyDecoder& d, std::string_view bytes) {
  std::vector<Key> out;
  d.Feed(bytes, out);
  return out;
}

struct Row {
  // Also becomes the suffix of the generated test's name, so it must be unique in the table and
  // hold only letters, digits or underscores.
  const char* name;
  // A std::string rather than a C string, because the CtrlSpace row is a single NUL byte and needs
  // its length kept.
  std::string bytes;
  Key key;
};

class SequenceTable : public ::testing::TestWithParam<Row> {};

// One key out is not enough: Holding must also be false, or a decoder that kept a leftover byte
// back would pass and spoil the next key.
TEST_P(SequenceTable, DecodesToOneKey) {
  const Row& row = GetParam();
  KeyDecoder d;
  std::vector<Key> out = Decode(d, row.bytes);
  ASSERT_EQ(out.size(), 1u) << row.name;
  EXPECT_EQ(out[0].ch, row.key.ch) << row.name;
  EXPECT_EQ(out[0].scan, row.key.scan) << row.name;
  EXPECT_FALSE(d.Holding()) << row.name;
}

// The Alt1 and Alt0 bytes are written as two adjacent literals because a hex escape takes every
// hex digit that follows: joined up, the 1 or 0 would become part of the escape's number instead
// of a byte of its own.
INSTANTIATE_TEST_SUITE_P(
    Keys, SequenceTable,
    ::testing::Values(Row{"CsiUp", "\x1b[A", Key::Ext(keys::kUp)}, Row{"Ss3Left", "\x1bOD", Key::Ext(keys::kLeft)},
                      Row{"CsiHome", "\x1b[H", Key::Ext(keys::kHome)}, Row{"Ss3End", "\x1bOF", Key::Ext(keys::kEnd)},
                      Row{"Vt220Home", "\x1b[1~", Key::Ext(keys::kHome)},
                      Row{"RxvtEnd", "\x1b[8~", Key::Ext(keys::kEnd)}, Row{"PgUp", "\x1b[5~", Key::Ext(keys::kPgUp)},
                      Row{"PgDn", "\x1b[6~", Key::Ext(keys::kPgDn)}, Row{"Insert", "\x1b[2~", Key::Ext(keys::kInsert)},
                      Row{"Delete", "\x1b[3~", Key::Ext(keys::kDelete)}, Row{"CtrlPgDn", "\x1b[6;5~", Key::Ext(118)},
                      Row{"CtrlPgUp", "\x1b[5;5~", Key::Ext(132)}, Row{"F1Ss3", "\x1bOP", keys::F(1)},
                      Row{"F4Ss3", "\x1bOS", keys::F(4)}, Row{"F2Rxvt", "\x1b[12~", keys::F(2)},
                      Row{"F3Console", "\x1b[[C", keys::F(3)}, Row{"F5", "\x1b[15~", keys::F(5)},
                      Row{"F6", "\x1b[17~", keys::F(6)}, Row{"F10", "\x1b[21~", keys::F(10)},
                      Row{"F12", "\x1b[24~", Key::Ext(keys::kF12)}, Row{"ShiftF1", "\x1b[1;2P", keys::ShiftF(1)},
                      Row{"ShiftF3", "\x1b[1;2R", Key::Ext(86)}, Row{"ShiftF5", "\x1b[15;2~", keys::ShiftF(5)},
                      Row{"ShiftF10", "\x1b[21;2~", Key::Ext(93)}, Row{"CtrlF1", "\x1b[1;5P", Key::Ext(94)},
                      Row{"CtrlF10", "\x1b[21;5~", Key::Ext(103)}, Row{"AltF1", "\x1b[1;3P", Key::Ext(104)},
                      Row{"AltF9", "\x1b[20;3~", Key::Ext(112)}, Row{"ShiftTab", "\x1b[Z", Key::Ext(15)},
                      Row{"AltQ", "\x1bq", Key::Ext(16)}, Row{"AltUpperM", "\x1bM", Key::Ext(50)},
                      Row{"Alt1",
                          "\x1b"
                          "1",
                          Key::Ext(120)},
                      Row{"Alt0",
                          "\x1b"
                          "0",
                          Key::Ext(129)},
                      Row{"CarriageReturn", "\r", Key::Char(13)}, Row{"LineFeed", "\n", Key::Char(13)},
                      Row{"Del", "\x7f", Key::Char(8)}, Row{"Bs", "\b", Key::Char(8)}, Row{"Tab", "\t", Key::Char(9)},
                      Row{"CtrlA", "\x01", Key::Char(1)}, Row{"CtrlSpace", std::string(1, '\0'), Key::Ext(3)},
                      Row{"Letter", "x", Key::Char('x')}, Row{"EAcute", "\xc3\xa9", Key::Char(130)},
                      Row{"BoxCorner", "\xe2\x94\x8c", Key::Char(218)}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(KeyDecoder, AltLetterScanCodes) {
  const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
  // Follows the keyboard order of the letters above, and the numbers jump between rows: Q to P are
  // 16 to 25, A to L 30 to 38, Z to M 44 to 50.
  const int scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (size_t i = 0; i < letters.size(); ++i) {
    EXPECT_EQ(keys::AltLetterScan(letters[i]), scans[i]) << letters[i];
    // Adding 32 turns an ASCII capital into its small letter (Q is 81, q is 113); both must give
    // the same scan code.
    EXPECT_EQ(keys::AltLetterScan(static_cast<char>(letters[i] + 32)), scans[i]) << letters[i];
  }
  EXPECT_EQ(keys::AltLetterScan('1'), 0);
}

// The decoder cannot tell the Esc key from the start of a sequence by the byte alone, so it gives
// nothing until its caller declares the wait over.
TEST(KeyDecoder, LoneEscIsHeldUntilTimeout) {
  KeyDecoder d;
  EXPECT_TRUE(Decode(d, "\x1b").empty());
  EXPECT_TRUE(d.Holding());
  std::vector<Key> out;
  d.Timeout(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], keys::Esc());
  EXPECT_FALSE(d.Holding());
}

TEST(KeyDecoder, EscThenLetterInTimeIsAlt) {
  KeyDecoder d;
  EXPECT_TRUE(Decode(d, "\x1b").empty());
  std::vector<Key> out = Decode(d, "y");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Key::Ext(keys::kAltY));
}

// The two reads join to ESC [ 15;2~, which is Shift-F5; the a behind the final ~ must come out as
// a key of its own.
TEST(KeyDecoder, SequenceSplitAcrossReads) {
  KeyDecoder d;
  EXPECT_TRUE(Decode(d, "\x1b[1").empty());
  EXPECT_TRUE(d.Holding());
  std::vector<Key> out = Decode(d, "5;2~a");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], keys::ShiftF(5));
  EXPECT_EQ(out[1], Key::Char('a'));
}

// The lead byte C3 alone yields no key; with A9 it makes one e-acute, 130 in the PC character set,
// not two characters.
TEST(KeyDecoder, Utf8SplitAcrossReads) {
  KeyDecoder d;
  EXPECT_TRUE(Decode(d, "\xc3").empty());
  std::vector<Key> out = Decode(d, "\xa9");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Key::Char(130));
}

// The unknown sequence ends at its final byte x, so none of its digits leak out as typed keys and
// decoding resumes at q.
TEST(KeyDecoder, UnknownCsiIsSwallowedWhole) {
  KeyDecoder d;
  std::vector<Key> out = Decode(d, "\x1b[?123;45xq\x1b[A");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], Key::Char('q'));
  EXPECT_EQ(out[1], Key::Ext(keys::kUp));
}

TEST(KeyDecoder, SeveralKeysInOneRead) {
  KeyDecoder d;
  std::vector<Key> out = Decode(d, "\x1bOP\x1b[B\x1bx\r");
  std::vector<Key> want = {keys::F(1), Key::Ext(keys::kDown), Key::Ext(keys::kAltX), keys::Enter()};
  EXPECT_EQ(out, want);
}

TEST(KeyDecoder, PartialSequenceAtTimeoutBecomesItsBytes) {
  KeyDecoder d;
  EXPECT_TRUE(Decode(d, "\x1b[").empty());
  std::vector<Key> out;
  d.Timeout(out);
  std::vector<Key> want = {keys::Esc(), Key::Char('[')};
  EXPECT_EQ(out, want);
}

TEST(KeyDecoder, AddedSequenceIsDecoded) {
  KeyDecoder d;
  d.AddSequence("\x1b[45~", keys::F(7));
  d.AddSequence("\x1b[A", Key::Ext(keys::kDown));  // the terminal's own entry wins
  std::vector<Key> out = Decode(d, "\x1b[45~\x1b[A");
  std::vector<Key> want = {keys::F(7), Key::Ext(keys::kDown)};
  EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace ncw

namespace ncw {
namespace {

// The terminal's keyboard reading a pipe.
struct PipeKeys {
  PipeKeys() {
    // Throws because ASSERT macros cannot be used in a constructor. The destructor does not run
    // after a throw here, so descriptors that were never opened are not closed.
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    keys = std::make_unique<TerminalKeys>(fds[0], clock);
  }
  ~PipeKeys() {
    close(fds[0]);
    close(fds[1]);
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int fds[2];
  SystemClock clock;
  // Built only after pipe has filled fds, hence a pointer. Declared after clock, so it is
  // destroyed before the clock it was given.
  std::unique_ptr<TerminalKeys> keys;
};

// ESC and what follows it, told apart by virtual time.
struct Timing {
  VirtualClock clock;
  KeyDecoder decoder;
  // Must stay below clock and decoder: members are initialised in declaration order, and this one
  // is built from both.
  EscapeTiming timing{decoder, clock};
  std::vector<Key> out;
  void Feed(std::string_view bytes) { timing.Feed(bytes, out); }
};

// Tries both sides of the limit: one millisecond early Release gives nothing and returns false, at
// exactly kEscWaitMs it gives Esc. MsLeft tells 0, due now, from -1, nothing to wait for.
TEST(EscapeTiming, ALoneEscIsTheEscKeyOnceTheWaitHasPassed) {
  Timing t;
  t.Feed("\x1b");
  EXPECT_EQ(t.timing.MsLeft(), kEscWaitMs);
  t.clock.Advance(kEscWaitMs - 1);
  EXPECT_EQ(t.timing.MsLeft(), 1);
  EXPECT_FALSE(t.timing.Release(t.out));
  EXPECT_TRUE(t.out.empty());
  t.clock.Advance(1);
  EXPECT_EQ(t.timing.MsLeft(), 0);
  EXPECT_TRUE(t.timing.Release(t.out));
  EXPECT_EQ(t.out, std::vector<Key>{keys::Esc()});
  EXPECT_EQ(t.timing.MsLeft(), -1) << "nothing held";
  EXPECT_FALSE(t.timing.Release(t.out));
}

// The wait starts afresh with each byte: ESC, [ and A, each kEscWaitMs - 1 after the one before,
// still make Up although together they take longer than one wait. A gap of exactly kEscWaitMs is
// already too long.
TEST(EscapeTiming, AByteWithinTheWaitMakesAltOrASequence) {
  struct Case {
    std::vector<std::pair<int, std::string>> bytes;  // after ms, bytes
    std::vector<Key> want;
  };
  const Case cases[] = {
      {{{0, "\x1b"}, {kEscWaitMs - 1, "y"}}, {Key::Ext(keys::kAltY)}},
      {{{0, "\x1b"}, {kEscWaitMs - 1, "["}, {kEscWaitMs - 1, "A"}}, {Key::Ext(keys::kUp)}},
      {{{0, "\x1b"}, {kEscWaitMs, "y"}}, {keys::Esc(), Key::Char('y')}},
      {{{0, "\x1b["}, {kEscWaitMs, "A"}}, {keys::Esc(), Key::Char('['), Key::Char('A')}},
  };
  for (const Case& c : cases) {
    Timing t;
    for (const auto& [after, bytes] : c.bytes) {
      t.clock.Advance(after);
      t.timing.Release(t.out);  // what a reader does before it waits again
      t.Feed(bytes);
    }
    EXPECT_EQ(t.out, c.want) << c.bytes.back().second;
    EXPECT_EQ(t.timing.MsLeft(), -1);
  }
}

TEST(EscapeTiming, ForgetDropsAHeldSequence) {
  Timing t;
  t.Feed("\x1b[1");
  t.timing.Forget();
  EXPECT_EQ(t.timing.MsLeft(), -1);
  // Had ESC [ 1 still been held, this x would have been taken as part of that sequence instead of
  // a letter.
  t.Feed("x");
  EXPECT_EQ(t.out, std::vector<Key>{Key::Char('x')});
}

TEST(TerminalKeys, ATimedWaitSleepsToItsEndInOnePoll) {
  PipeKeys t;
  SystemClock& clock = t.clock;
  for (int ms : {1, 7, 25}) {
    int64_t polls = t.keys->Polls(), start = clock.Millis();
    Key k;
    EXPECT_FALSE(t.keys->Next(k, ms));
    // Only a lower bound, since this runs on the real clock and a busy host may wake the test
    // late.
    EXPECT_GE(clock.Millis() - start, ms);
    // One poll that sleeps the whole wait; never poll(0) in a loop for its
    // last fraction of a millisecond.
    EXPECT_LE(t.keys->Polls() - polls, 2) << ms << " ms";
  }
}

// Running work looks at the keyboard after every block: the terminal is
// asked at most once a millisecond, and a key typed is there the next one.
TEST(TerminalKeys, LooksAskTheTerminalAtMostOnceAMillisecond) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  VirtualClock clock;
  TerminalKeys keys(fds[0], clock);
  Key k;
  // The virtual clock stands still through the loop, so all thousand looks fall in one millisecond
  // and share a single poll.
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(keys.Next(k, 0));
  EXPECT_EQ(keys.Polls(), 1);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_FALSE(keys.Next(k, 0)) << "within the millisecond already asked";
  clock.Advance(1);
  ASSERT_TRUE(keys.Next(k, 0));
  EXPECT_EQ(k, Key::Char('x'));
  EXPECT_EQ(keys.Polls(), 2);
  // A wait is never cut short by it.
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  // The clock has not moved since the last poll, so a look with no wait would not ask again; a
  // wait of 5 must.
  ASSERT_TRUE(keys.Next(k, 5));
  EXPECT_EQ(k, Key::Char('y'));
  close(fds[0]);
  close(fds[1]);
}

TEST(TerminalKeys, KeysArriveFromTheTerminalInput) {
  PipeKeys t;
  t.Type("a\x1b[A");
  Key k;
  ASSERT_TRUE(t.keys->Next(k, 0));
  EXPECT_EQ(k, Key::Char('a'));
  // Both keys came in one write, so the second must be there at once, even if this look falls in
  // the same millisecond as the first.
  ASSERT_TRUE(t.keys->Next(k, 0));
  EXPECT_EQ(k, Key::Ext(keys::kUp));
  EXPECT_FALSE(t.keys->Next(k, 0));
  t.Type("\x1b");  // a lone ESC comes out once the escape wait has passed
  int64_t start = t.clock.Millis();
  ASSERT_TRUE(t.keys->Next(k, -1));
  EXPECT_EQ(k, keys::Esc());
  EXPECT_GE(t.clock.Millis() - start, kEscWaitMs - 1);
  t.Type("\x1bq");
  ASSERT_TRUE(t.keys->Next(k, 0));
  EXPECT_EQ(k, Key::Ext(keys::kAltQ));
  t.Type("zz");
  t.keys->ignoreKeys = [] { return true; };
  EXPECT_FALSE(t.keys->Next(k, 5)) << "keys dropped while the terminal says so";
  t.keys->ignoreKeys = nullptr;
  t.Type("w");
  // Getting w and not z shows that the keys typed under ignoreKeys were thrown away, not kept for
  // later.
  ASSERT_TRUE(t.keys->Next(k, 5));
  EXPECT_EQ(k, Key::Char('w'));
}

}  // namespace
}  // namespace ncw
