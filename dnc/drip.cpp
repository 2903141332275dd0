/*
 * Sends one program to a machine port block by block while it is read from disk, so no whole
 * program is held in memory. With a start block the file is read twice: FindStart gathers the
 * words in force before that block, then the file is opened again and Blocks skips to it. Sends
 * within Feed leave their outcome in r_send_, which Stopped turns into the result of the transfer.
 * The progress record is shared by the block loop and the callback for a held line, and both
 * redraw row 25 from it.
 */
#include "dnc/drip.h"

#include <cstdlib>
#include <optional>

#include "common/text.h"
#include "dnc/controller.h"
#include "dnc/delay.h"
#include "platform/errors.h"
#include "store/program_source.h"
#include "store/program_store.h"

namespace ncw {
namespace {

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsValueChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; }

// Calls f(letter, value) for each word of a block, comments left out.
template <class F>
void ForEachWord(std::string_view block, F f) {
  // A word runs from a capital letter over digits, signs, points and blanks, and f gets it with
  // its letter: "G 01 X2.5 (CUT)" gives "G 01" and "X2.5".
  size_t at = 0;
  while (at < block.size()) {
    const char c = block[at];
    if (c == '(') {
      // A comment that is never closed takes the rest of the block with it.
      const size_t close = block.find(')', at);
      at = close == std::string_view::npos ? block.size() : close + 1;
    } else if (c == ';') {
      return;
    } else if (IsLetter(c)) {
      size_t end = at + 1;
      while (end < block.size() && (IsValueChar(block[end]) || block[end] == ' ')) ++end;
      while (end > at + 1 && block[end - 1] == ' ') --end;
      f(c, block.substr(at, end - at));
      at = end;
    } else {
      // Anything else, such as "/" or "%", separates words.
      ++at;
    }
  }
}

// A word's value without blanks: "G 01" is G01.
std::string Compact(std::string_view word) {
  std::string out;
  for (const char c : word)
    if (c != ' ') out += c;
  return out;
}

// The G code of a G word as a whole number; -1 for one with a fraction.
int GCode(std::string_view word) {
  // "G 01" gives 1. "G54.1" gives -1, which fits no modal group, so Take leaves the work offset as
  // it was.
  const std::string value = Compact(word.substr(1));
  if (value.empty() || value.find('.') != std::string::npos) return -1;
  return std::atoi(value.c_str());
}

// A line of a program file as the block it sends: unquoted.
std::string BlockText(std::string_view fileLine) {
  if (!fileLine.empty() && fileLine.front() == '"') return UnquoteLine(fileLine);
  return std::string(fileLine);
}

// Minutes and seconds, the fraction dropped: 65000 ms is 65 s, shown as "1:05". There are no
// hours; one hour reads "60:00".
std::string Held(int64_t heldMs) {
  const int64_t seconds = heldMs / 1000;
  const int64_t minutes = seconds / 60;
  std::string out = std::to_string(minutes) + ":";
  if (seconds % 60 < 10) out += "0";
  return out + std::to_string(seconds % 60);
}

}  // namespace

std::string BlockNumberOf(std::string_view block) {
  size_t at = 0;
  while (at < block.size() && (block[at] == ' ' || block[at] == '/')) ++at;
  // "/ N0500 G1" gives "N0500"; a block that starts with another word, or with an N without
  // digits, gives an empty text.
  if (at >= block.size() || block[at] != 'N') return {};
  size_t end = at + 1;
  while (end < block.size() && block[end] >= '0' && block[end] <= '9') ++end;
  if (end == at + 1) return {};
  return std::string(block.substr(at, end - at));
}

bool SameBlockNumber(std::string_view a, std::string_view b) {
  if (a.size() < 2 || b.size() < 2 || a.front() != 'N' || b.front() != 'N') return false;
  const auto digits = [](std::string_view n) {
    // Leading zeros go but the last digit stays, so "N000" still compares as "0". The digits are
    // compared as text, so a long number cannot overflow.
    n.remove_prefix(1);
    while (n.size() > 1 && n.front() == '0') n.remove_prefix(1);
    return n;
  };
  return digits(a) == digits(b);
}

// A later word replaces the earlier one of its group, so blocks must be taken in program order. G
// codes outside the listed groups, such as G28, change nothing.
void RestartWords::Take(std::string_view block) {
  ForEachWord(block, [this](char letter, std::string_view word) {
    if (letter == 'T') tool_ = Compact(word);
    if (letter == 'S') speed_ = Compact(word);
    if (letter == 'F') feed_ = Compact(word);
    if (letter != 'G') return;
    const int g = GCode(word);
    std::string* group = nullptr;
    if (g >= 0 && g <= 3) group = &motion_;
    if (g >= 17 && g <= 19) group = &plane_;
    if (g == 20 || g == 21) group = &units_;
    if (g >= 54 && g <= 59) group = &offset_;
    if (g == 90 || g == 91) group = &distance_;
    if (g >= 93 && g <= 95) group = &feedMode_;
    if (group) *group = Compact(word);
  });
}

std::vector<std::string> RestartWords::Preamble() const {
  std::vector<std::string> blocks;
  const auto block = [&](std::initializer_list<const std::string*> words) {
    std::string out;
    // Groups never met are left out, and a block with no words at all is not added, so no empty
    // line is sent for it.
    for (const std::string* w : words)
      if (!w->empty()) out += (out.empty() ? "" : " ") + *w;
    if (!out.empty()) blocks.push_back(out);
  };
  // After "G21 G90 G54", "T3" and "G1 S800 F200" these three calls give back the same three
  // blocks.
  block({&units_, &plane_, &distance_, &feedMode_, &offset_});
  block({&tool_});
  block({&motion_, &speed_, &feed_});
  return blocks;
}

// A total of 0 means not yet known: "DRIP FEED 0012  block N0500 (37 of ?)  HELD 1:05  ESC ends".
// The padding wipes what a longer text left on the row.
std::string DripWords(std::string_view number, std::string_view block, uint64_t done, uint64_t total, int64_t heldMs) {
  std::string out = "DRIP FEED " + std::string(number) + "  block " + (block.empty() ? "-" : std::string(block)) +
                    " (" + std::to_string(done) + " of " + (total == 0 ? "?" : std::to_string(total)) + ")";
  out += heldMs > 0 ? "  HELD " + Held(heldMs) : std::string("  running");
  out += "  ESC ends";
  return PadRight(out, 79);
}

namespace {

// One drip feed as it runs: the file, the transfer and how far it got.
class Feed {
 public:
  Feed(DncHost& h, const DripRequest& r, int port, TransferObserver& observer)
      : h_(h), r_(r), port_(port), observer_(observer), drive_(h.config.Port(port).sendDrive) {
    t_ = PortTransfer(h, port);
    t_.drip = true;
    // The callback holds this object's address, so a Feed must stay where it was built while the
    // transfer runs.
    t_.held = [this](int64_t heldMs) {
      progress_.heldMs = heldMs;
      Show();
    };
    progress_ = TransferProgress{false, r_.programNumber, "blocks", 0, 0, {}, 0};
  }

  HostTransferResult Run() {
    observer_.Logged(port_, r_.transmit ? LogCode::kRequestForFile : LogCode::kRequestForDripFeed, r_.programNumber);
    LineStream file;
    std::string line;
    const Result<bool> found = Open(file, line);
    if (!found.Ok()) return Failed(found.status);
    // A missing program is answered on the line and is no host error; a disk that cannot be read
    // goes through Failed instead.
    if (!found.value) return Refuse("(PROGRAM " + r_.programNumber + " NOT FOUND)", LogCode::kFileNotFound);
    RestartWords words;
    if (!r_.startBlock.empty()) {
      // The start block is looked for before anything is sent, so a wrong number is refused
      // without a partial program having gone out.
      const Result<bool> there = FindStart(file, line, words);
      if (!there.Ok()) return Failed(there.status);
      if (!there.value)
        return Refuse("(BLOCK " + r_.startBlock + " NOT IN PROGRAM " + r_.programNumber + ")", LogCode::kBlockNotFound);
      // The search has read past the start of the file, so it is opened afresh for sending. A
      // program that vanished between the two passes is reported as an error here.
      if (const Result<bool> again = Open(file, line); !again.value)
        return Failed(again.Ok() ? kFileNotFound : again.status);
    }
    observer_.Delaying(port_);
    DncWait(*h_.p, kTransferDelayUnits);
    if (!Send({})) return Stopped();
    if (!r_.startBlock.empty()) {
      if (!Send(std::string(kEndOfRecord))) return Stopped();
      if (r_.restartWords)
        for (const std::string& block : words.Preamble())
          if (!Send(block)) return Stopped();
    }
    return Blocks(file, line);
  }

 private:
  // Opens the program and reads its first line; false when it is not there.
  Result<bool> Open(LineStream& file, std::string& line) {
    // The number is checked before it becomes part of a file name.
    if (!ValidProgramNumber(r_.programNumber)) return {kOk, false};
    const ProgramStore store{h_.p->dos, drive_};
    const Status err = file.Open(*h_.p->dos, store.Name(ProgramFileName(r_.programNumber)));
    if (err != kOk) return {NoProgramToRead(err) ? kOk : err, false};
    // A file without a first line counts as not found. Next also returns false on a read error,
    // hence the separate check after it.
    const bool any = file.Next(line);
    if (file.Error()) return {file.Error(), false};
    return {kOk, any};
  }

  // The first pass of a start at a block: every block before it goes into
  // `words`; true when the program holds the block.
  Result<bool> FindStart(LineStream& file, std::string& line, RestartWords& words) {
    // Open has already read the first line. If it is empty or quoted it is passed over; otherwise
    // it is the first block and must not be lost by reading on.
    bool more = !(line.empty() || line.front() == '"') || file.Next(line);
    for (; more; more = file.Next(line)) {
      const std::string block = BlockText(line);
      // The test comes before Take, so the start block's own words stay out of the preamble; they
      // are sent with the block itself.
      if (SameBlockNumber(BlockNumberOf(block), r_.startBlock)) return {kOk, true};
      words.Take(block);
    }
    return {file.Error(), false};
  }

  // The program's blocks, from the start block on, then "%".
  HostTransferResult Blocks(LineStream& file, std::string& line) {
    bool started = r_.startBlock.empty();
    // The same first-line rule as in FindStart, so both passes see the same blocks.
    bool more = !(line.empty() || line.front() == '"') || file.Next(line);
    for (; more; more = file.Next(line)) {
      const std::string block = BlockText(line);
      std::string number = BlockNumberOf(block);
      // Blocks are compared until the first match; a number repeated later in the program has no
      // effect.
      if (!started && !SameBlockNumber(number, r_.startBlock)) continue;
      started = true;
      // Counts blocks sent from the start block on, not from the top of the file. A block without
      // a number is shown by this count, as "#12".
      ++progress_.done;
      current_ = number.empty() ? "#" + std::to_string(progress_.done) : std::move(number);
      progress_.block = current_;
      observer_.Progress(port_, progress_);
      Show();
      // ESC is looked at before the block goes out, so the log names the block before this one as
      // the last sent.
      if (EscapeTyped(*h_.p)) return Ended();
      if ((r_send_ = SendFileLine(h_, t_, line, observer_)).value != SendResult::Sent) return Stopped();
      lastSent_ = current_;
    }
    // A read error also ends the loop. It must return before "%" is sent, or a cut-off program
    // would look complete to the machine.
    if (file.Error()) return Failed(file.Error());
    progress_.total = progress_.done;
    observer_.Progress(port_, progress_);
    if (!Send(std::string(kEndOfRecord))) return Stopped();
    observer_.Logged(port_, LogCode::kProgramTransmitted, r_.programNumber);
    return {};
  }

  // An empty text sends a bare end of block. After false the caller returns Stopped(), which reads
  // the outcome kept here.
  bool Send(std::string text) {
    r_send_ = SendLine(h_, t_, text, observer_);
    return r_send_.value == SendResult::Sent;
  }

  // The words on row 25, at most once a frame.
  void Show() {
    if (!h_.p->FrameDue()) return;
    h_.p->screen.PutText(kDripRow, 1,
                         DripWords(r_.programNumber, current_, progress_.done, progress_.total, progress_.heldMs));
    observer_.Progress(port_, progress_);
  }

  // The refusal is logged once the answer has gone out; if the line fails first, Stopped decides
  // the result and the log entry.
  HostTransferResult Refuse(const std::string& text, LogCode code) {
    observer_.Delaying(port_);
    DncWait(*h_.p, kTransferDelayUnits);
    if (!Send({}) || !Send(text) || !Send(std::string(kEndOfRecord))) return Stopped();
    observer_.LoggedBlock(port_, code, r_.programNumber, r_.startBlock);
    return {HostTransferEnd::NotFound, 0, {}};
  }

  HostTransferResult Ended() {
    observer_.LoggedBlock(port_, LogCode::kDripFeedEnded, r_.programNumber, lastSent_);
    return {HostTransferEnd::Ended, 0, {}};
  }

  // Meant for use right after a failed send. An outcome other than Ended or LineFailed is taken as
  // a device that accepts no data.
  HostTransferResult Stopped() {
    if (r_send_.value == SendResult::Ended) return Ended();
    if (r_send_.value == SendResult::LineFailed) return {HostTransferEnd::Error, r_send_.status, {}};
    observer_.Logged(port_, LogCode::kDeviceWontAcceptData, {});
    return {HostTransferEnd::DeviceStuck, 0, {}};
  }

  // The drive goes along with disk errors alone, for the disk warning to name.
  HostTransferResult Failed(Status error) const {
    if (IsDiskError(error)) return {HostTransferEnd::DiskError, error, drive_};
    return {HostTransferEnd::Error, error, {}};
  }

  DncHost& h_;
  // Kept by reference: the request must outlive the feed.
  const DripRequest& r_;
  int port_;
  TransferObserver& observer_;
  std::string drive_;
  HostTransfer t_;
  TransferProgress progress_;
  // The block being sent and the last one sent in full; they differ while a line is on its way.
  std::string current_, lastSent_;
  Result<SendResult> r_send_;
};

}  // namespace

HostTransferResult DripFeed(DncHost& h, const DripRequest& request, int port, TransferObserver& observer) {
  Feed feed(h, request, port, observer);
  return feed.Run();
}

HostTransferResult DripFeed(DncHost& h, const DripRequest& request, int port) {
  HostObserver observer(h);
  return DripFeed(h, request, port, observer);
}

}  // namespace ncw
