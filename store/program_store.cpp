/*
 * Turns NC programs and their directory into file bytes and back, and carries out the reads,
 * writes and deletes on a data drive. Reading runs in stages: bytes are cut into lines,
 * ReadingRules sorts each line into header or block, and ProgramReader gathers them up to a limit.
 * ParseProgram does this for bytes already in memory, ReadProgram for a file taken as a stream.
 * CONTENTS is handled as a whole: it is read into records, changed in memory and written back
 * complete, so such a change belongs under the directory lock. The program file and its CONTENTS
 * record are written by separate calls, and neither call touches the other.
 */
#include "store/program_store.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/text.h"
#include "platform/errors.h"
#include "platform/shared_disk.h"
#include "store/program_source.h"

namespace ncw {

uint8_t StoredChar(uint8_t c) {
  if (c == '"') return kQuoteSubstitute;
  // Control characters land on 201 to 231, below kQuoteSubstitute (234), so the two substitutions
  // cannot collide: 22 is held as 222. Byte 0 falls outside the range and stays 0.
  if (c >= 1 && c <= 31) return static_cast<uint8_t>(c + kStoredControlOffset);
  return c;
}

bool ValidProgramNumber(std::string_view number) {
  if (number.size() != kNumberLength) return false;
  // Taken as unsigned, so characters from 128 up are not mistaken for negative values below 32 and
  // are accepted. A blank (32) is accepted too.
  for (unsigned char c : number)
    if (c < 32 || c == '\\' || c == '/' || c == ':' || c == '.' || c == '*' || c == '?' || c == '"' || c == 127)
      return false;
  return true;
}

std::string PadNumber(std::string_view typed) { return PadLeft(typed, kNumberLength, '0'); }

std::string ProgramFileName(std::string_view number) { return "PROG" + std::string(number); }

std::string HeaderBlock(std::string_view number, std::string_view name) {
  std::string h = ": " + std::string(number);
  if (!name.empty()) h += " (" + std::string(name) + ")";
  return h;
}

long CharacterCount(const std::vector<std::string>& blocks) {
  long n = 0;
  // The extra one stands for the line end of each block, so an empty block still counts 1.
  for (const auto& b : blocks) n += static_cast<long>(b.size()) + 1;
  return n;
}

std::string FeetOfTape(long count) { return Using("####.#", static_cast<double>(count) / 120.0); }

namespace {

constexpr bool LineBreakByte(char c) { return c == '\r' || c == '\n' || c == static_cast<char>(kEndOfFile); }

// Where the first CR, LF or end-of-file byte stands in data[from..], or
// data.size(). All three are below 32, which few other bytes of a program
// are: eight bytes are looked at a time, and the first byte below 32 among
// them is found from the bits that mark it.
size_t LineBreakAt(std::string_view data, size_t from) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  size_t i = from;
  while (i + sizeof(uint64_t) <= data.size()) {
    uint64_t eight = 0;
    std::memcpy(&eight, data.data() + i, sizeof eight);
    // Subtracting 32 from each byte sets the high bit of those below 32; ~eight drops bytes that
    // had it set already. A borrow can also mark a 32 that stands just above a smaller byte: LF
    // followed by a blank marks both on a little-endian machine. There the false mark lies after
    // the true one; on a big-endian machine it may come first, which the check of the byte itself
    // catches.
    const uint64_t below32 = (eight - kOnes * 32) & ~eight & kHighs;
    if (below32 == 0) {
      i += sizeof(uint64_t);
      continue;
    }
    // The first byte in the file is the lowest on a little-endian machine;
    // a byte marked where it is no line break is passed over.
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(below32) : std::countl_zero(below32);
    // The mark is the top bit of its byte. For the third byte countr_zero gives 23 and countl_zero
    // gives 16, and both divide to 2.
    const size_t at = i + static_cast<size_t>(bit) / 8;
    if (LineBreakByte(data[at])) return at;
    // The scan goes on right behind the rejected byte, a tab for example, so the next eight bytes
    // may start at any offset; memcpy allows that.
    i = at + 1;
  }
  while (i < data.size() && !LineBreakByte(data[i])) ++i;
  // Fewer than eight bytes are left for the loop above this return, which takes them singly and so
  // never loads past the end of data.
  return i;
}

}  // namespace

void LineCutter::Release() {
  // cur_ has two uses: the beginning of an unfinished line, which must survive until the next
  // piece, and the copy handed out last, which must not run into the next line. handedOut_ tells
  // them apart.
  if (!handedOut_) return;
  cur_.clear();
  handedOut_ = false;
}

bool LineCutter::Cut(std::string_view data, size_t& pos, std::string_view& line) {
  Release();
  while (pos < data.size() && !stopped_) {
    // The LF is looked for here and not right after the CR, because it may be the first byte of
    // the next piece. For "A\r\nB" the first call returns "A" with pos at the LF; the second skips
    // it, keeps "B" and returns false, and End then gives "B".
    if (skipLf_) {
      skipLf_ = false;
      if (data[pos] == '\n') {
        ++pos;
        continue;
      }
    }
    const size_t start = pos;
    size_t end = LineBreakAt(data, start);
    // Byte 26 inside a line is one of its characters; at the start of one it
    // ends the file.
    while (end < data.size() && data[end] == static_cast<char>(kEndOfFile)) {
      // Both conditions are needed: with characters waiting in cur_, a byte 26 at the start of
      // this piece is still inside a line.
      if (cur_.empty() && end == start) {
        stopped_ = true;
        return false;
      }
      end = LineBreakAt(data, end + 1);
    }
    // Written as a subtraction because a sum could overflow when maxLine_ is SIZE_MAX. It cannot
    // wrap, as cur_ is never let grow beyond maxLine_. The check also covers a line whose end has
    // not come yet, so a file without line ends is stopped early.
    if (end - start > maxLine_ - cur_.size()) {
      // Nothing of a line too long is kept: its reader refuses the file.
      tooLong_ = stopped_ = true;
      cur_.clear();
      return false;
    }
    pos = end;
    if (end == data.size()) {
      cur_.append(data.substr(start, end - start));
      return false;
    }
    // The byte here is CR or LF, since the loop above has passed over any byte 26. It is consumed
    // together with the line.
    skipLf_ = data[pos++] == '\r';
    if (cur_.empty()) {
      line = data.substr(start, end - start);
    } else {
      cur_.append(data.substr(start, end - start));
      line = cur_;
      handedOut_ = true;
    }
    return true;
  }
  return false;
}

bool LineCutter::Cut(std::string_view data, size_t& pos, std::string& line) {
  std::string_view view;
  if (!Cut(data, pos, view)) return false;
  line.assign(view);
  return true;
}

bool LineCutter::End(std::string_view& line) {
  // Also makes a second call return false: the line given out by the first one is dropped here.
  Release();
  if (cur_.empty()) return false;
  line = cur_;
  handedOut_ = true;
  return true;
}

bool LineCutter::End(std::string& line) {
  std::string_view view;
  if (!End(view)) return false;
  line.assign(view);
  return true;
}

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  LineCutter cutter;
  size_t pos = 0;
  std::string line;
  while (cutter.Cut(bytes, pos, line)) lines.push_back(line);
  if (cutter.End(line)) lines.push_back(line);
  return lines;
}

std::string_view UnquotedView(std::string_view line) {
  if (line.empty() || line.front() != '"') return line;
  // A lone double quote would make size() - 2 wrap around.
  if (line.size() < 2) return {};
  // The last character goes whatever it is: a line "ABC with no closing quote gives AB.
  return line.substr(1, line.size() - 2);
}

void UnquoteLine(std::string_view line, std::string& text) { text.assign(UnquotedView(line)); }

std::string UnquoteLine(std::string_view line) { return std::string(UnquotedView(line)); }

ReadingRules::Kind ReadingRules::Take(std::string_view line, std::string_view& text) {
  if (!started_) {
    // text is left untouched for these two kinds, so a caller must look at the kind before using
    // it. The line numbered kMaxProgramLine + 1 is the first to give TooLong.
    if (line.empty() && skipLeadingEmpty_) return ++skipped_ > kMaxProgramLine ? Kind::TooLong : Kind::Skipped;
    started_ = true;
    // Tested for the first line taken and no other; a later line beginning with a double quote is
    // a block.
    if (!line.empty() && line.front() == '"') {
      text = UnquotedView(line);
      return Kind::Header;
    }
  }
  text = UnquotedView(line);
  return Kind::Block;
}

ReadingRules::Kind ReadingRules::Take(std::string_view line, std::string& text) {
  std::string_view view;
  const Kind kind = Take(line, view);
  if (kind == Kind::Header || kind == Kind::Block) text.assign(view);
  return kind;
}

namespace {

// A program taken line by line by the reading rules, up to a limit.
class ProgramReader {
 public:
  ProgramReader(bool skipLeadingEmpty, const ReadLimit& limit) : rules_(skipLeadingEmpty), limit_(limit) {}
  // False once the limit is reached.
  bool Take(std::string_view line) {
    switch (rules_.Take(line, text_)) {
      case ReadingRules::Kind::Header:
        out.hadHeader = true;
        out.header = text_;
        break;
      case ReadingRules::Kind::Block:
        count_ += static_cast<long>(text_.size()) + 1;
        out.blocks.push_back(text_);
        // Tested after the block is stored, so the block that reaches the limit is part of the
        // result, and a limit of 0 blocks still yields one. The header does not count towards
        // either figure.
        if (out.blocks.size() >= limit_.blocks || count_ >= limit_.characters) {
          out.stopped = true;
          return false;
        }
        break;
      case ReadingRules::Kind::Skipped: break;
      case ReadingRules::Kind::TooLong: out.stopped = out.lineTooLong = true; return false;
    }
    return true;
  }
  ProgramText out;

 private:
  ReadingRules rules_;
  ReadLimit limit_;
  std::string text_;
  long count_ = 0;
};

}  // namespace

ProgramText ParseProgram(std::string_view bytes, bool skipLeadingEmpty) {
  ProgramReader reader(skipLeadingEmpty, {});
  for (const auto& line : SplitLines(bytes)) reader.Take(line);
  // The move is written out because a member of a local object would otherwise be copied on
  // return.
  return std::move(reader.out);
}

void AppendQuotedLine(std::string& out, std::string_view text) {
  out += '"';
  out += text;
  out += "\"\r\n";
}

void AppendPlainBlock(std::string& out, std::string_view number, std::string_view block, bool first) {
  // A block "A" with its own quotes is written as ""A"", and reading takes off the outer pair
  // only. In front of byte 26 the quote puts that byte inside the line, where it no longer ends
  // the file.
  const bool quoted = !block.empty() && (block.front() == '"' || block.front() == static_cast<char>(kEndOfFile));
  // For number 0012 and an empty block 1 the file begins with ": 0012" in quotes and CR, then a
  // bare CR. The header starts the reading rules, so the empty line after it is kept as a block.
  if ((quoted || block.empty()) && first) {
    // Block 1 would be read as the header, or skipped: the header line comes first.
    out += '"';
    out += HeaderBlock(number, {});
    out += "\"\r";
  }
  if (quoted) out += '"';
  out += block;
  if (quoted) out += '"';
  out += '\r';
}

std::string FormatProgram(std::string_view header, const std::vector<std::string>& blocks) {
  std::string out;
  // Comes out exact: each line needs two quotes, CR and LF, which is 4 for the header and, for
  // each block, the 1 already in CharacterCount plus 3.
  out.reserve(header.size() + 4 + static_cast<size_t>(CharacterCount(blocks)) + blocks.size() * 3);
  AppendQuotedLine(out, header);
  for (const auto& b : blocks) AppendQuotedLine(out, b);
  return out;
}

std::string FormatPlainProgram(std::string_view number, const std::vector<std::string>& blocks) {
  std::string out;
  out.reserve(static_cast<size_t>(CharacterCount(blocks)));
  // out.empty() marks block 1 reliably, because even an empty block leaves at least a CR behind.
  for (const auto& b : blocks) AppendPlainBlock(out, number, b, out.empty());
  return out;
}

std::optional<ProgramText> ReadProgram(const ProgramStore& store, std::string_view number, bool skipLeadingEmpty,
                                       const ReadLimit& limit) {
  // Checked before the number becomes part of a file name.
  if (!ValidProgramNumber(number)) return std::nullopt;
  LineStream lines;
  if (lines.Open(*store.dos, store.Name(ProgramFileName(number))) != kOk) return std::nullopt;
  ProgramReader reader(skipLeadingEmpty, limit);
  std::string line;
  while (lines.Next(line))
    if (!reader.Take(line)) return std::move(reader.out);
  // A read error discards the blocks taken so far, whereas a line too long returns them with
  // lineTooLong set. A caller therefore has to test that flag as well as the optional.
  if (lines.Error()) return std::nullopt;
  if (lines.TooLong()) reader.out.stopped = reader.out.lineTooLong = true;
  return std::move(reader.out);
}

bool ProgramExists(const ProgramStore& store, std::string_view number) {
  if (!ValidProgramNumber(number)) return false;
  return store.dos->Exists(store.Name(ProgramFileName(number)));
}

bool NoProgramToRead(int error) {
  return error == kFileNotFound || error == kPathAccessError || error == kPermissionDenied;
}

Status WriteProgram(const ProgramStore& store, std::string_view number, std::string_view header,
                    const std::vector<std::string>& blocks) {
  if (!ValidProgramNumber(number)) return kBadFileName;
  // The whole text is built in memory first and handed over in one call.
  return store.dos->WriteFileAtomic(store.Name(ProgramFileName(number)), FormatProgram(header, blocks));
}

Status DeleteProgram(const ProgramStore& store, std::string_view number) {
  // An unusable number can have no file, so it is reported like a missing one, unlike in
  // WriteProgram.
  if (!ValidProgramNumber(number)) return kFileNotFound;
  return store.dos->Delete(store.Name(ProgramFileName(number))).status;
}

namespace {

// One field of a record: a quoted string, or the text up to the next comma.
std::string Field(std::string_view line, size_t& pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  std::string out;
  // Commas between the quotes belong to the field. In "0012","FLANGE OP 10",1187 the first call
  // finds the closing quote at 5, stops at the comma at 6 and leaves pos at 7 for the next field.
  if (pos < line.size() && line[pos] == '"') {
    size_t end = line.find('"', pos + 1);
    if (end == std::string_view::npos) end = line.size();
    // A field whose closing quote is missing runs to the end of the line.
    out = std::string(line.substr(pos + 1, end - pos - 1));
    // Without a closing quote end is already the line's size, and one more would point past it.
    // Anything between the closing quote and the comma is then dropped.
    pos = std::min(end + 1, line.size());
    while (pos < line.size() && line[pos] != ',') ++pos;
  } else {
    size_t end = line.find(',', pos);
    if (end == std::string_view::npos) end = line.size();
    out = std::string(line.substr(pos, end - pos));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    pos = end;
  }
  // At the end of the line pos stays there, so fields missing from a short record come out empty.
  if (pos < line.size() && line[pos] == ',') ++pos;
  return out;
}

std::string RecordName(std::string_view name) {
  std::string n(name.substr(0, std::min(name.size(), kNameLength)));
  // A double quote would end the field early; it is held in its stored form.
  for (char& c : n)
    if (c == '"') c = static_cast<char>(kQuoteSubstitute);
  return n;
}

// A count that no program can have (negative, or beyond any disk) is read as
// 0 or as the largest count, so that totals stay within range.
long CountOfField(std::string_view text) {
  const double v = Val(text);
  // Written as a negation so that a value that is not a number also gives 0.
  if (!(v >= 0)) return 0;
  // Compared while still a double, because converting one that does not fit a long is undefined.
  if (v >= static_cast<double>(kMaxCount)) return kMaxCount;
  return static_cast<long>(v);
}

}  // namespace

std::vector<DirRecord> ParseDirectory(std::string_view bytes) {
  std::vector<DirRecord> out;
  for (const auto& line : SplitLines(bytes)) {
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    size_t pos = 0;
    DirRecord r;
    // The three calls must stay separate statements in this order, as each one moves pos on to the
    // next field. The number is not checked, and repeated numbers are all kept.
    r.number = Field(line, pos);
    r.name = Field(line, pos);
    r.count = CountOfField(Field(line, pos));
    out.push_back(std::move(r));
  }
  return out;
}

std::string FormatDirRecord(const DirRecord& r) {
  return "\"" + r.number + "\",\"" + RecordName(r.name) + "\"," + std::to_string(r.count) + "\r\n";
}

Status ReadDirectory(const ProgramStore& store, std::vector<DirRecord>& records) {
  std::string bytes;
  // Cleared before the read, so an error leaves an empty list; UpdateDirectoryHeld builds on that
  // when CONTENTS does not exist yet.
  records.clear();
  if (int err = store.dos->ReadFile(store.Name("CONTENTS"), bytes)) return err;
  records = ParseDirectory(bytes);
  return kOk;
}

// The pointer leads into the caller's vector and is good only until that vector changes.
const DirRecord* FindRecord(const std::vector<DirRecord>& records, std::string_view number) {
  for (const DirRecord& r : records)
    if (r.number == number) return &r;
  return nullptr;
}

std::optional<DirRecord> FindRecord(const ProgramStore& store, std::string_view number) {
  std::vector<DirRecord> records;
  if (ReadDirectory(store, records) != kOk) return std::nullopt;
  // Returned as a copy, since the records end with this function.
  if (const DirRecord* r = FindRecord(records, number)) return *r;
  return std::nullopt;
}

// Replaces the whole file with these records, so they must have been read under the same hold of
// the lock; a record added by another writer in between would be lost.
Status WriteDirectoryHeld(const ProgramStore& store, const std::vector<DirRecord>& records, DirFlush flush) {
  std::string out;
  for (const auto& r : records) out += FormatDirRecord(r);
  return store.dos->WriteFileAtomic(store.Name("CONTENTS"), out, flush);
}

void PutRecord(std::vector<DirRecord>& records, std::string_view number, std::string_view name, long count) {
  DirRecord rec{std::string(number), RecordName(name), count};
  const auto first =
      std::find_if(records.begin(), records.end(), [&](const DirRecord& r) { return r.number == number; });
  if (first == records.end()) {
    records.push_back(std::move(rec));
    return;
  }
  *first = std::move(rec);
  // The search starts behind the replaced record, which now carries the same number. Putting 0012
  // into 0001, 0012, 0003, 0012 leaves 0001, the new 0012, 0003.
  records.erase(std::remove_if(first + 1, records.end(), [&](const DirRecord& r) { return r.number == number; }),
                records.end());
}

bool DropRecord(std::vector<DirRecord>& records, std::string_view number) {
  return std::erase_if(records, [&](const DirRecord& r) { return r.number == number; }) > 0;
}

Status LockDirectory(const ProgramStore& store, const std::function<Status()>& fn) {
  return SharedDisk(*store.dos).WithDirectoryLock(store.Name("CONTENTS"), fn);
}

Status UpdateDirectory(const ProgramStore& store, std::string_view number, std::string_view name, long count) {
  // Reading, changing and writing all happen inside one hold of the lock. A caller that already
  // holds it uses UpdateDirectoryHeld.
  return LockDirectory(store, [&] { return UpdateDirectoryHeld(store, number, name, count); });
}

Status UpdateDirectoryHeld(const ProgramStore& store, std::string_view number, std::string_view name, long count) {
  if (!ValidProgramNumber(number)) return kBadFileName;
  std::vector<DirRecord> records;
  int err = ReadDirectory(store, records);
  // A missing CONTENTS counts as an empty directory, and the write below creates it. Any other
  // error must stop here: going on with the empty list would replace every existing record with
  // this one.
  if (err && err != kFileNotFound) return err;
  PutRecord(records, number, name, count);
  return WriteDirectoryHeld(store, records);
}

Status RemoveFromDirectory(const ProgramStore& store, std::string_view number) {
  return LockDirectory(store, [&] { return RemoveFromDirectoryHeld(store, number); });
}

Status RemoveFromDirectoryHeld(const ProgramStore& store, std::string_view number) {
  std::vector<DirRecord> records;
  if (int err = ReadDirectory(store, records)) return err;
  // With no matching record CONTENTS is not rewritten.
  if (!DropRecord(records, number)) return kFileNotFound;
  return WriteDirectoryHeld(store, records);
}

std::string DirectoryLine(const DirRecord& r) {
  return r.number + "    " + PadRight(r.name, 36) + NumText(static_cast<double>(r.count));
}

bool ProbeDrive(const Dos& dos, char letter) {
  // Answered without asking the platform about any drive.
  if (letter == 0) return true;
  return dos.DriveReady(letter);
}

}  // namespace ncw
