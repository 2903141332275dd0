// Program files ("PROG" + number) and the CONTENTS directory of a data drive:
// their formats and the operations every part of the system uses on them.
// Both programs that touch NC programs use exactly these, so a program stored
// by one is read by the other. The store keeps no state between calls.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/result.h"

namespace ncw {

class Clock;

// What a change to a program was, as the version it replaces keeps it.
enum class ChangeKind { Stored, Edited, Loaded, Received, Erased, Appended, Restored };

// Who changes the programs of a store and how: the program ("kelm",
// "torval", "station", "ncw"), the machine's port of a program received by
// torval (0 for none), what the change is, and the clock its time is read
// from (none: the system's). The versions a change keeps record it.
struct ChangeBy {
  std::string program;
  int port = 0;
  ChangeKind kind = ChangeKind::Stored;
  Clock* clock = nullptr;
};

// Where programs live: the DOS file services and a prefix put before every
// name ("" for the current directory of the current drive, or "B:", "C:\NC\"),
// and who changes them there.
struct ProgramStore {
  Dos* dos = nullptr;
  std::string prefix;
  ChangeBy by = {};
  std::string Name(std::string_view file) const { return prefix + std::string(file); }
  // The same store for a change of this kind.
  ProgramStore For(ChangeKind kind) const {
    ProgramStore s = *this;
    s.by.kind = kind;
    return s;
  }
};

constexpr size_t kNumberLength = 4;
constexpr size_t kNameLength = 32;
constexpr uint8_t kQuoteSubstitute = 234;  // a typed double quote is held as this
constexpr int kStoredControlOffset = 200;  // a typed control character c (1-31) is held as c + 200
constexpr uint8_t kContinuationMark = 22;  // last character of a block continued on the next line
constexpr uint8_t kEndOfFile = 26;
constexpr long kMaxCount = 999999999;  // the largest count read from CONTENTS

// The stored form of a received or typed character in the quoted format: a
// double quote is held as kQuoteSubstitute, a control character c (1-31) as
// c + kStoredControlOffset; every other character as itself.
uint8_t StoredChar(uint8_t c);

// A program number is four characters. Digits are expected; anything that
// could make the file name reach outside the data directory (a separator, a
// drive colon, a point, a wildcard or a control character) makes it unusable.
bool ValidProgramNumber(std::string_view number);
// Pads a typed number on the left with "0" to four characters.
std::string PadNumber(std::string_view typed);
std::string ProgramFileName(std::string_view number);  // "PROG" + number
// ": " + number, then " (" + name + ")" when there is a name.
std::string HeaderBlock(std::string_view number, std::string_view name);

// Sum over the blocks of (length + 1).
long CharacterCount(const std::vector<std::string>& blocks);
std::string FeetOfTape(long count);  // count / 120 as "####.#"

// The lines of a text file: ended by CR LF, CR or LF; the file ends at the end
// of the data or at an end-of-file byte 26 that begins a line (inside a line
// byte 26 is a character of it, as a program stored in the plain form holds
// control characters as they are). A last line without a line end counts when
// it holds anything.
std::vector<std::string> SplitLines(std::string_view bytes);

// The longest line a program file may hold as it stands in the file, double
// quotes included. No program writes a line near it: torval cuts a received
// line at 256 characters (kMaxReceivedLine), and a block typed, copied or
// replaced in either editor stays below the station's 28,000-character
// ceiling of search-and-replace, beyond what the editor loads (16,500
// characters for the whole program). A file holding a longer line (a file
// with no line end at all, say) is no program: the readers refuse it once
// they reach that line, having held no more of it than this.
constexpr size_t kMaxProgramLine = 32768;

// The same cutting for data that arrives in pieces: a line may end in a later
// piece, and a CR at the end of one piece with a LF at the start of the next
// is one line end. A line longer than maxLine stops the cutting (TooLong):
// no more than maxLine characters of it are held.
class LineCutter {
 public:
  explicit LineCutter(size_t maxLine = SIZE_MAX) : maxLine_(maxLine) {}
  // Takes characters from data[pos..]; true with `line` when a line end was
  // reached (pos stands after it). False when the piece is used up or the
  // end-of-file byte was met at the start of a line; the characters taken so
  // far wait for the next piece. `line` views the piece when the whole line
  // stands in it, otherwise the cutter's own copy; either way it holds until
  // the next call or until the piece changes.
  bool Cut(std::string_view data, size_t& pos, std::string_view& line);
  bool Cut(std::string_view data, size_t& pos, std::string& line);  // the same as a copy
  // The end of the data: true with the last line when it has characters but
  // no line end (a view of the cutter's copy, until the next call).
  bool End(std::string_view& line);
  bool End(std::string& line);
  // An end-of-file byte 26 was met, or a line too long: nothing after it is taken.
  bool Stopped() const { return stopped_; }
  // A line grew past maxLine; End gives no line then.
  bool TooLong() const { return tooLong_; }

 private:
  void Release();  // the copy handed out last is given up

  size_t maxLine_ = SIZE_MAX;
  std::string cur_;
  bool handedOut_ = false;  // cur_ holds the line handed out last
  bool skipLf_ = false;     // the last line ended with CR: a LF that follows belongs to it
  bool stopped_ = false;
  bool tooLong_ = false;
};

// A stored line as a block: a line beginning with a double quote loses its
// first and its last character (a line of one double quote is an empty block).
std::string_view UnquotedView(std::string_view line);
std::string UnquoteLine(std::string_view line);
void UnquoteLine(std::string_view line, std::string& text);  // the same into `text`

// The reading rules of a program file, applied line by line: empty lines
// before the first non-empty line are skipped; a first non-empty line
// beginning with a double quote is the header, otherwise it is block 1 and the
// program has no name; every further line is the next block, empty lines
// included; every line is unquoted (UnquoteLine). Without skipLeadingEmpty
// nothing is skipped: the first line is the header when it begins with a
// double quote, otherwise block 1, empty or not. More than kMaxProgramLine
// empty lines to skip are taken as a line too long (TooLong): the file is no
// program, and its readers stop there as at any line too long.
class ReadingRules {
 public:
  enum class Kind { Skipped, Header, Block, TooLong };
  explicit ReadingRules(bool skipLeadingEmpty = true) : skipLeadingEmpty_(skipLeadingEmpty) {}
  // The kind of the next line of the file; `text` is the header or the block
  // (a view of `line`).
  Kind Take(std::string_view line, std::string_view& text);
  Kind Take(std::string_view line, std::string& text);  // the same as a copy

 private:
  bool skipLeadingEmpty_ = true;
  bool started_ = false;
  size_t skipped_ = 0;
};

struct ProgramText {
  std::vector<std::string> blocks;  // blocks 1..n
  bool hadHeader = false;
  std::string header;    // the header line as read (without quotes)
  bool stopped = false;  // reading stopped at a limit
  // Reading stopped at a line longer than kMaxProgramLine (stopped is set
  // too): the file is no program any reader takes.
  bool lineTooLong = false;
};

// Where a reader stops: once it has taken this many blocks, or their
// character count (the sum of each block's length + 1) has reached this figure.
struct ReadLimit {
  size_t blocks = SIZE_MAX;
  long characters = LONG_MAX;
};
ProgramText ParseProgram(std::string_view bytes, bool skipLeadingEmpty = true);
// A line of the quoted form appended to `out`: in double quotes, then CR LF.
void AppendQuotedLine(std::string& out, std::string_view text);
// The file form: every line (header first) in double quotes, then CR LF.
std::string FormatProgram(std::string_view header, const std::vector<std::string>& blocks);
// The plain form (the DNC host without its quoted-format option): no header,
// no quotes, every block byte for byte followed by a single CR. So that every
// block reads back as it was, a block that begins with a double quote or with
// byte 26 is written in double quotes, which the reading rules take off
// again; when that block is block 1, the header line ": " + number comes
// first, as a first line beginning with a double quote is read as the header.
// So it does before an empty block 1, which the reading rules would skip as
// an empty line before the first line.
std::string FormatPlainProgram(std::string_view number, const std::vector<std::string>& blocks);
// One block of the plain form appended to `out`; `first`: it is block 1.
void AppendPlainBlock(std::string& out, std::string_view number, std::string_view block, bool first);

// nullopt when the file cannot be opened or read (or the number is unusable).
// The file is read as a stream up to the limit, so that no more of it than
// the blocks taken is ever held; a line too long stops it too (lineTooLong).
std::optional<ProgramText> ReadProgram(const ProgramStore& store, std::string_view number, bool skipLeadingEmpty = true,
                                       const ReadLimit& limit = {});
bool ProgramExists(const ProgramStore& store, std::string_view number);
// Whether an error opening a program file means there is no program to read:
// no such file, or one that is no regular file (a symbolic link, a directory,
// a FIFO, a device) or that may not be read. Disk and device faults are not.
bool NoProgramToRead(int error);
// Writes the header line and the blocks; returns 0 or the platform error
// number. A failure leaves any old file as it was.
Status WriteProgram(const ProgramStore& store, std::string_view number, std::string_view header,
                    const std::vector<std::string>& blocks);
// Deletes the program file; 53 when there is none.
Status DeleteProgram(const ProgramStore& store, std::string_view number);

// CONTENTS.
struct DirRecord {
  std::string number;
  std::string name;
  long count = 0;
  bool operator==(const DirRecord&) const = default;
};
// Any bytes are read: a field whose closing quote is missing runs to the end
// of its line; a count below 0 (or not a number) is read as 0, one above
// kMaxCount as kMaxCount.
std::vector<DirRecord> ParseDirectory(std::string_view bytes);
std::string FormatDirRecord(const DirRecord& r);  // "0012","FLANGE OP 10",1187 + CR LF
// 0, or an error number (53 when CONTENTS cannot be opened).
Status ReadDirectory(const ProgramStore& store, std::vector<DirRecord>& records);
// Afterwards CONTENTS holds exactly one record for the number, with this name
// (cut to 32 characters) and count, in its old place or appended at the end;
// all other records unchanged. Holds the directory lock while it works.
Status UpdateDirectory(const ProgramStore& store, std::string_view number, std::string_view name, long count);
// Deletes the number's record; 53 when CONTENTS is missing or has no such record.
Status RemoveFromDirectory(const ProgramStore& store, std::string_view number);
// The first record of the number, or none.
const DirRecord* FindRecord(const std::vector<DirRecord>& records, std::string_view number);
// Reads CONTENTS for the number's first record; none when CONTENTS cannot be
// read or holds no record of the number.
std::optional<DirRecord> FindRecord(const ProgramStore& store, std::string_view number);

// Runs fn holding the directory lock of the store's data directory. The lock
// is not taken twice: under it, the ...Held forms below change CONTENTS.
Status LockDirectory(const ProgramStore& store, const std::function<Status()>& fn);
Status UpdateDirectoryHeld(const ProgramStore& store, std::string_view number, std::string_view name, long count);
Status RemoveFromDirectoryHeld(const ProgramStore& store, std::string_view number);
// The same changes on records a transaction has read from CONTENTS, so that
// it reads CONTENTS once: PutRecord leaves exactly one record of the number,
// in the place of its first one or appended; DropRecord takes every record
// of the number away (false when there was none). WriteDirectoryHeld writes
// CONTENTS as the records stand; with DirFlush::Later its new name reaches
// the disk with the transaction's next flush of the directory.
void PutRecord(std::vector<DirRecord>& records, std::string_view number, std::string_view name, long count);
bool DropRecord(std::vector<DirRecord>& records, std::string_view number);
Status WriteDirectoryHeld(const ProgramStore& store, const std::vector<DirRecord>& records,
                          DirFlush flush = DirFlush::Now);

// The directory line shown by the browser: number, four blanks, the name
// padded to 36 characters, the count as a printed number. The name starts at
// column 9 of the line.
std::string DirectoryLine(const DirRecord& r);

// Opens <letter>:CONTENTS: only a drive that is not ready counts as not
// ready; a missing CONTENTS file counts as ready. letter 0: no drive named,
// which is always ready.
bool ProbeDrive(const Dos& dos, char letter);

}  // namespace ncw
