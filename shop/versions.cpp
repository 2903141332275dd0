/*
 * Turns typed program and version numbers into checked values, collects what the store holds of a
 * program, and compares or restores its texts. The two check functions refuse bad input before it
 * can become a file name or an integer. ReadHistory joins the current program with its kept
 * versions; ReadText goes through it for version numbers other than 0 and reads the current
 * program directly for 0. RestoreVersion builds on ReadText and is the one function here that asks
 * the store to write. DiffTexts works on two texts alone, without the disk. Refusals travel back
 * in the result's failure field, so callers look there first.
 */
#include "shop/versions.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cctype>
#include <tuple>
#include <utility>

#include "platform/errors.h"
#include "platform/shared_disk.h"
#include "store/transaction.h"

namespace ncw::shop {
namespace {

Failure DiskFailure(Status status, std::string_view subject) {
  return Failure{Refusal::DiskError, std::string(subject), status};
}

// A missing program file is a normal state: status is put back to kOk and `file` stays empty, so
// the caller can still use the record. Any other read error is left in `status` for the caller to
// report.
Current ReadCurrent(const ProgramStore& store, std::string_view number, Status& status) {
  Current c;
  c.record = FindRecord(store, number);
  std::string bytes;
  status = store.dos->ReadFile(store.Name(ProgramFileName(number)), bytes);
  if (status == kOk)
    c.file = std::move(bytes);
  else if (NoProgramToRead(status))
    status = kOk;
  return c;
}

// The lines compared: the header, when there is one, then the blocks.
std::vector<std::string> Lines(const std::string& file) {
  ProgramText text = ParseProgram(file);
  std::vector<std::string> lines;
  if (text.hadHeader) lines.push_back(text.header);
  for (std::string& b : text.blocks) lines.push_back(std::move(b));
  return lines;
}

// Blocks compared by their keys: as they are, or without their sequence numbers.
struct Keyed {
  std::string key;
  size_t index = 0;
  bool operator==(const Keyed& other) const { return key == other.key; }
};

// A line of the edit script into the hunk: the library tells it from the
// first text to the second, with the index of the line in each (from 1, 0
// where it has none).
void AddLine(Hunk& h, dtl::edit_t type, long long before, long long after, const std::vector<std::string>& a,
             const std::vector<std::string>& b) {
  // An added line exists only in the second text, so `before` must not be used as an index here;
  // the other two kinds index the first text.
  if (type == dtl::SES_ADD) {
    if (!h.toStart) h.toStart = after;
    ++h.toCount;
    h.lines.push_back({'+', b[static_cast<size_t>(after - 1)]});
    return;
  }
  // Indexes count from 1, so 0 can mean "not set yet" and only the first line on a side fixes its
  // start. A hunk that only adds lines keeps fromStart and fromCount at 0.
  if (!h.fromStart) h.fromStart = before;
  ++h.fromCount;
  if (type == dtl::SES_COMMON) {
    if (!h.toStart) h.toStart = after;
    ++h.toCount;
  }
  // Unchanged lines are shown as the first text has them. When sequence numbers are ignored, the
  // second text's line may carry a different N word.
  h.lines.push_back({type == dtl::SES_DELETE ? '-' : ' ', a[static_cast<size_t>(before - 1)]});
}

}  // namespace

std::optional<Failure> CheckNumber(std::string_view typed, std::string& number) {
  // Tested ahead of the digits, so that "..\A" is refused as a path and not merely as a bad
  // number. `number` is written only once both tests have passed.
  if (typed.find_first_of("/\\:") != std::string_view::npos || typed.find("..") != std::string_view::npos)
    return Failure{Refusal::OutsideData, std::string(typed), {}};
  if (typed.empty() || typed.size() > kNumberLength || typed.find_first_not_of("0123456789") != std::string_view::npos)
    return Failure{Refusal::BadNumber, std::string(typed), {}};
  number = PadNumber(typed);
  return std::nullopt;
}

std::optional<Failure> CheckVersionNumber(std::string_view typed, int& version) {
  // The order matters: std::stoi throws on text without digits or on overflow, and the tests
  // before it leave at most 999999. "007" gives 7, while "000" is refused because versions count
  // from 1.
  if (typed.empty() || typed.size() > 6 || typed.find_first_not_of("0123456789") != std::string_view::npos ||
      std::stoi(std::string(typed)) == 0)
    return Failure{Refusal::NoSuchVersion, std::string(typed), {}};
  version = std::stoi(std::string(typed));
  return std::nullopt;
}

HistoryResult ReadHistory(const ProgramStore& store, std::string_view number) {
  HistoryResult r;
  r.history.number = std::string(number);
  Status status;
  r.history.current = ReadCurrent(store, number, status);
  if (status != kOk) {
    r.failure = DiskFailure(status, number);
    return r;
  }
  VersionList list;
  if (Status err = ListVersions(store, number, list); err != kOk) {
    r.failure = DiskFailure(err, number);
    return r;
  }
  r.history.versions = std::move(list.versions);
  r.history.damaged = std::move(list.damaged);
  // Damage is reported ahead of an empty history, so a folder with nothing but foreign files is
  // not taken for an unknown program. The history stays filled in beside the refusal. A record
  // alone, without file or versions, is enough for the program to exist.
  if (!r.history.damaged.empty())
    r.failure = Failure{Refusal::DamagedHistory, r.history.damaged.front(), {}};
  else if (r.history.versions.empty() && !r.history.current.record && !r.history.current.file)
    r.failure = Failure{Refusal::NoSuchProgram, std::string(number), {}};
  return r;
}

TextResult ReadText(const ProgramStore& store, std::string_view number, int version) {
  TextResult r;
  r.text.version = version;
  // The current program is read without listing its versions, so a damaged history does not keep
  // it from being shown.
  if (version == 0) {
    Status status;
    Current c = ReadCurrent(store, number, status);
    if (status != kOk) {
      r.failure = DiskFailure(status, number);
    } else if (!c.file) {
      r.failure = Failure{c.record ? Refusal::NoProgramFile : Refusal::NoSuchProgram, std::string(number), {}};
    } else {
      r.text.record = c.record;
      r.text.file = std::move(*c.file);
    }
    return r;
  }
  HistoryResult h = ReadHistory(store, number);
  // An unknown program is let through here: its version list is empty, so the search below fails
  // and the refusal names both parts, as in "0012@3".
  if (h.failure && h.failure->why != Refusal::NoSuchProgram) {
    r.failure = h.failure;
    return r;
  }
  const auto v = std::find_if(h.history.versions.begin(), h.history.versions.end(),
                              [&](const Version& x) { return x.id == version; });
  if (v == h.history.versions.end()) {
    r.failure = Failure{Refusal::NoSuchVersion, std::string(number) + "@" + std::to_string(version), {}};
  } else if (!v->file) {
    r.failure = Failure{Refusal::NoProgramFile, std::string(number) + "@" + std::to_string(version), {}};
  } else {
    r.text.record = v->record;
    r.text.file = *v->file;
    r.text.time = v->time;
  }
  return r;
}

std::string WithoutSequenceNumbers(std::string_view block) {
  std::string out;
  for (size_t i = 0; i < block.size(); ++i) {
    const char c = block[i];
    if (c == ' ' || c == '\t') continue;
    // Looks at the last character kept, not the last one read, since blanks are dropped. An N
    // after a letter is no word of its own: "IN5" stays whole, and so does "I N5", which becomes
    // "IN5".
    const bool wordStart = out.empty() || !std::isalpha(static_cast<unsigned char>(out.back()));
    if ((c == 'N' || c == 'n') && wordStart && i + 1 < block.size() &&
        std::isdigit(static_cast<unsigned char>(block[i + 1]))) {
      // Spaces are skipped along with the digits, so "N10 G01 X5" becomes "G01X5" and "N1 0 G01"
      // becomes "G01". The loop stops on the last character skipped, because the for loop steps
      // past it.
      while (i + 1 < block.size() && (std::isdigit(static_cast<unsigned char>(block[i + 1])) || block[i + 1] == ' '))
        ++i;
      continue;
    }
    out += c;
  }
  return out;
}

std::vector<Hunk> DiffTexts(const std::string& from, const std::string& to, const DiffOptions& options) {
  const std::vector<std::string> a = Lines(from), b = Lines(to);
  auto keyed = [&](const std::vector<std::string>& lines) {
    std::vector<Keyed> out;
    // Only the keys lose their sequence numbers; `a` and `b` keep the full lines that the hunks
    // print.
    for (size_t i = 0; i < lines.size(); ++i)
      out.push_back({options.ignoreSequenceNumbers ? WithoutSequenceNumbers(lines[i]) : lines[i], i});
    return out;
  };
  std::vector<Keyed> ka = keyed(a), kb = keyed(b);
  dtl::Diff<Keyed> diff(ka, kb);
  // The edit script has to be composed before the unified hunks can be made from it, and both
  // before getUniHunks is read.
  diff.compose();
  diff.composeUnifiedHunks();
  std::vector<Hunk> hunks;
  for (const auto& u : diff.getUniHunks()) {
    Hunk h;
    // Leading context, changes, trailing context: this order gives the hunk its line order and
    // lets AddLine take the first index as the start.
    for (const auto* part : {&u.common[0], &u.change, &u.common[1]})
      for (const auto& [elem, info] : *part) AddLine(h, info.type, info.beforeIdx, info.afterIdx, a, b);
    hunks.push_back(std::move(h));
  }
  return hunks;
}

RestoreResult RestoreVersion(const ProgramStore& store, std::string_view number, int version) {
  RestoreResult r;
  TextResult t = ReadText(store, number, version);
  if (t.failure) {
    r.failure = t.failure;
    return r;
  }
  r.restored = t.text;
  const std::string name = t.text.record ? t.text.record->name : "";
  // A version kept without a record has no stored count, so it is counted from the parsed blocks,
  // and its name is stored empty.
  const long count = t.text.record ? t.text.record->count : CharacterCount(ParseProgram(t.text.file).blocks);
  VersionList before;
  // Listed before the write, because the new version can only be told by comparing the newest id
  // on both sides of it. A failure here stops the restore with nothing stored.
  if (Status err = ListVersions(store, number, before); err != kOk) {
    r.failure = DiskFailure(err, number);
    return r;
  }
  if (Status err = StoreProgramBytes(store.For(ChangeKind::Restored), number, name, count, t.text.file); err != kOk) {
    r.failure = DiskFailure(err, number);
    return r;
  }
  VersionList after;
  // Newest stands first. If the front id goes from 4 to 5, replacedAs is 5; if it is 4 both times,
  // nothing was added and it stays 0.
  if (ListVersions(store, number, after) == kOk && !after.versions.empty() &&
      (before.versions.empty() || after.versions.front().id != before.versions.front().id))
    r.replacedAs = after.versions.front().id;
  return r;
}

ProgramList ListPrograms(const ProgramStore& store) {
  ProgramList out;
  std::vector<DirRecord> records;
  // A missing CONTENTS counts as an empty one, so programs known only by file or versions are
  // still listed.
  if (Status err = ReadDirectory(store, records); err != kOk && err != kFileNotFound) out.failure = err;
  std::vector<std::string> files, kept;
  if (Status err = store.dos->List(store.Name("PROG????"), files); err != kOk && err != kFileNotFound)
    out.failure = err;
  SharedDisk disk(*store.dos);
  std::ignore = disk.ListHiddenFolder(store.prefix, kVersionsFolder, kept);  // no folder: no versions yet
  std::vector<std::string> numbers;
  for (const DirRecord& r : records) numbers.push_back(r.number);
  // Drops the four letters "PROG", leaving the number.
  for (const std::string& f : files) numbers.push_back(f.substr(4));
  numbers.insert(numbers.end(), kept.begin(), kept.end());
  // std::unique removes only neighbouring duplicates, so the sort must come first. A number found
  // in all three sources then gives one entry.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  for (const std::string& number : numbers) {
    // The file pattern and the folder listing can also bring in names that are no program numbers.
    if (!ValidProgramNumber(number)) continue;
    ProgramEntry e;
    e.number = number;
    if (const DirRecord* r = FindRecord(records, number)) e.record = *r;
    if (std::find(files.begin(), files.end(), ProgramFileName(number)) != files.end()) {
      DosReadFile file;
      if (store.dos->OpenForReading(store.Name(ProgramFileName(number)), file) == kOk)
        if (Result<uint64_t> size = file.Size(); size.Ok()) e.bytes = size.value;
    }
    std::vector<std::string> names;
    if (std::find(kept.begin(), kept.end(), number) != kept.end() &&
        disk.ListHiddenFolder(store.prefix, std::string(kVersionsFolder) + "/" + number, names) == kOk)
      e.versions = names.size();
    out.programs.push_back(std::move(e));
  }
  return out;
}

}  // namespace ncw::shop
