/*
 * Feeds readers the blocks of a program one by one, from memory or from a file. For a file, Fill
 * loads the buffer, LineStream::Next cuts lines from it, and the reading rules turn lines into
 * blocks; a range just walks its slots. Lines and raw bytes share one reading position, so each
 * call goes on where the last one stopped. Views point into the source and end with its next call.
 */
#include "store/program_source.h"

#include <algorithm>

#include "platform/errors.h"

namespace ncw {

Status LineStream::Open(const Dos& dos, std::string_view dosPath) {
  buf_.resize(kBufferBytes);
  pos_ = len_ = 0;
  filled_ = 0;
  eof_ = false;
  error_ = kOk;
  cutter_ = LineCutter{kMaxProgramLine};
  return dos.OpenForReading(dosPath, file_);
}

// Overwrites the buffer, so it may run only when all bytes in it are used up. An end or error is
// remembered, and later calls do not touch the file.
bool LineStream::Fill() {
  if (eof_ || error_ != kOk || !file_.IsOpen()) return false;
  const Result<size_t> got = file_.Read(buf_.data(), buf_.size());
  error_ = got.status;
  pos_ = 0;
  len_ = got.Ok() ? got.value : 0;
  filled_ += len_;
  if (len_ == 0) eof_ = true;
  return len_ > 0;
}

bool LineStream::Next(std::string_view& line) {
  for (;;) {
    if (cutter_.Cut(std::string_view(buf_.data(), len_), pos_, line)) return true;
    if (cutter_.Stopped() || !Fill()) break;
  }
  // A read error loses the part of a line read before it.
  return error_ == kOk && cutter_.End(line);
}

bool LineStream::Next(std::string& line) {
  std::string_view view;
  if (!Next(view)) return false;
  line.assign(view);
  return true;
}

Status LineStream::ReadRaw(std::string& chunk, size_t max) {
  chunk.clear();
  if (pos_ == len_ && !Fill()) return error_;
  // A chunk may be shorter than `max` before the file ends: a full buffer of 8192 with a `max` of
  // 5000 gives 5000, then 3192.
  const size_t n = std::min(max, len_ - pos_);
  chunk.assign(buf_.data() + pos_, n);
  pos_ += n;
  return kOk;
}

ProgramSource ProgramSource::Range(const std::vector<std::string>& blocks, int first, int last, HeaderUse header) {
  ProgramSource s;
  s.fromEditor = true;
  s.header_ = header;
  s.blocks_ = &blocks;
  // Both ends are clamped to the slots: 0 to 99 over five slots with the header dropped becomes 1
  // to 4. An empty vector gives a last of -1, and Next ends at once.
  s.first_ = std::max(first, header == HeaderUse::Dropped ? 1 : 0);
  s.last_ = std::min(last, static_cast<int>(blocks.size()) - 1);
  s.next_ = s.first_;
  return s;
}

Status ProgramSource::OpenProgram(const ProgramStore& store, std::string_view number, HeaderUse header) {
  if (!ValidProgramNumber(number)) return kFileNotFound;
  return OpenFile(store, ProgramFileName(number), header);
}

Status ProgramSource::OpenFile(const ProgramStore& store, std::string_view fileName, HeaderUse header) {
  fromEditor = false;
  header_ = header;
  blocks_ = nullptr;
  dos_ = store.dos;
  path_ = store.Name(fileName);
  return Restart();
}

Status ProgramSource::Restart() {
  if (fromEditor) {
    next_ = first_;
    return kOk;
  }
  // Fresh rules let the first line be judged as a possible header again.
  rules_ = ReadingRules{};
  blockNumber_ = 0;
  ended_ = false;
  tooManyEmpty_ = false;
  if (!dos_) return kFileNotFound;
  return lines_.Open(*dos_, path_);
}

bool ProgramSource::Next(SourceBlockView& block) {
  if (fromEditor) {
    if (!blocks_ || next_ > last_) return false;
    block.number = next_;
    block.text = (*blocks_)[static_cast<size_t>(next_++)];
    return true;
  }
  std::string_view line;
  while (!ended_ && lines_.Next(line)) {
    switch (rules_.Take(line, block.text)) {
      case ReadingRules::Kind::Skipped: continue;
      case ReadingRules::Kind::Header:
        if (header_ == HeaderUse::Dropped) continue;
        block.number = 0;
        return true;
      case ReadingRules::Kind::Block: block.number = ++blockNumber_; return true;
      case ReadingRules::Kind::TooLong: tooManyEmpty_ = true; break;
    }
    // The break above leaves only the switch, so the loop needs its own way out.
    if (tooManyEmpty_) break;
  }
  ended_ = true;
  return false;
}

bool ProgramSource::Next(SourceBlock& block) {
  SourceBlockView view;
  if (!Next(view)) return false;
  block.text.assign(view.text);
  block.number = view.number;
  return true;
}

bool ProgramSource::AtEnd() const { return fromEditor ? (!blocks_ || next_ > last_) : ended_; }

Status ProgramSource::ReadRaw(std::string& chunk, size_t max) {
  chunk.clear();
  if (fromEditor) return kOk;
  return lines_.ReadRaw(chunk, max);
}

}  // namespace ncw
