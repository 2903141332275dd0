// The blocks of one program as printing, punching and the check run take
// them: from its program file, read as a stream through a small buffer, or
// from a range of blocks held in memory (the editor's). Every reader gets the
// same blocks by the same reading rules (program_store.h): a first line of a
// file is dropped only when it is a header line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/result.h"
#include "store/program_store.h"

namespace ncw {

// The lines of a file, read piece by piece: at most one buffer of the file and
// the line being cut are held at a time. Lines are cut as SplitLines cuts them,
// and a line longer than kMaxProgramLine ends the reading (TooLong), so that a
// file of any size without line ends is read no further than that.
class LineStream {
 public:
  // Lines are handed out as views of the buffer wherever they stand in it
  // whole, so a bigger buffer copies fewer of them; a line longer than the
  // buffer is held in the line cutter up to kMaxProgramLine.
  static constexpr size_t kBufferBytes = 8192;

  // 0 or the platform error number.
  Status Open(const Dos& dos, std::string_view dosPath);
  // The next line; false at the end of the file or when reading fails
  // (Error()). The view holds until the next call.
  bool Next(std::string_view& line);
  bool Next(std::string& line);  // the same as a copy
  // Up to `max` bytes as they stand in the file, from where the reading
  // stands; `chunk` is empty at the end of the file. 0 or the error number.
  Status ReadRaw(std::string& chunk, size_t max);
  Status Error() const { return error_; }
  // Next stopped at a line longer than kMaxProgramLine.
  bool TooLong() const { return cutter_.TooLong(); }
  // How many bytes of the file the lines handed out so far have taken, and
  // the file's length: how far a reader has got.
  uint64_t Taken() const { return filled_ - (len_ - pos_); }
  Result<uint64_t> Size() const { return file_.Size(); }

 private:
  bool Fill();  // false at the end of the file or on an error

  DosReadFile file_;
  std::vector<char> buf_;
  size_t pos_ = 0, len_ = 0;
  uint64_t filled_ = 0;  // bytes read from the file into the buffer, all told
  bool eof_ = false;
  Status error_ = kOk;
  LineCutter cutter_{kMaxProgramLine};
};

// One block as a reader gets it.
struct SourceBlock {
  std::string text;  // without the quotes of the file
  // 0 for the header; blocks count from 1 as the editor numbers them. For a
  // range this is the block's slot in the buffer.
  int number = 0;
};

// The same as a view of the source's text, which holds until the source's
// next call: a reader that looks at a block and goes on copies nothing.
struct SourceBlockView {
  std::string_view text;
  int number = 0;
};

// Whether a source gives out the header (block 0): the check run reads it and
// tests nothing in it; printing and punching never give it out.
enum class HeaderUse { Given, Dropped };

class ProgramSource {
 public:
  // What the readers show for the program.
  std::string programNumber;
  std::string programName;
  long characterCount = 0;
  bool fromEditor = false;  // a range of the edit buffer rather than a file

  ProgramSource() = default;
  ProgramSource(ProgramSource&&) = default;
  ProgramSource& operator=(ProgramSource&&) = default;

  // Blocks first..last of `blocks` (slot 0 the header), which must outlive the
  // source. With HeaderUse::Dropped a range from slot 0 starts at slot 1.
  static ProgramSource Range(const std::vector<std::string>& blocks, int first, int last, HeaderUse header);
  // Opens the program file "PROG" + number of the store for streamed reading.
  // 0, or the platform error number (53 for an unusable number).
  Status OpenProgram(const ProgramStore& store, std::string_view number, HeaderUse header);
  // The same for a file name as the directory browser found it.
  Status OpenFile(const ProgramStore& store, std::string_view fileName, HeaderUse header);

  // The next block; false once the source holds no more (or a file cannot be
  // read on: Error()).
  bool Next(SourceBlockView& block);
  bool Next(SourceBlock& block);  // the same as a copy
  // True once the source is known to hold no further block: a range after its
  // last block; a file, which is not read ahead, only once Next found its end.
  bool AtEnd() const;
  // From the first block again; a file is opened again. 0 or the error number.
  Status Restart();
  // A file's bytes as they stand, header line and line ends included, in
  // pieces of up to `max` bytes from where the reading stands (the start of
  // the file when no block has been taken); empty at the end of the file.
  // 0 or the error number.
  Status ReadRaw(std::string& chunk, size_t max);
  Status Error() const { return fromEditor ? Status() : lines_.Error(); }
  // A file's reading stopped at a line longer than kMaxProgramLine: the file
  // is no program ("PROGRAM TOO LARGE").
  bool TooLong() const { return !fromEditor && (lines_.TooLong() || tooManyEmpty_); }

 private:
  HeaderUse header_ = HeaderUse::Dropped;
  // A range.
  const std::vector<std::string>* blocks_ = nullptr;
  int first_ = 0, last_ = -1, next_ = 0;
  // A file.
  const Dos* dos_ = nullptr;
  std::string path_;
  LineStream lines_;
  ReadingRules rules_;
  int blockNumber_ = 0;  // number of the last block given out
  bool ended_ = false;
  bool tooManyEmpty_ = false;  // the reading rules' TooLong
};

}  // namespace ncw
