/*
 * Keeps what a store or an erase replaces, the program's file and its CONTENTS record, as numbered
 * version files. KeepVersion writes the old state to a hidden kept file before the change;
 * FileKeptVersion then moves that file into the number's folder under the next id, or
 * DropKeptVersion deletes it when the change is called off. ListVersions reads a folder back
 * through ParseVersion, which takes only the layout FormatVersion writes. All state is on the
 * disk, and transaction.cpp makes its calls under the directory lock, on which the choice of the
 * next id relies.
 */
#include "store/versions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/host.h"
#include "platform/shared_disk.h"

namespace ncw {
namespace {

constexpr std::string_view kMagic = "NCW-VERSION 1";
constexpr size_t kIdDigits = 6;

// Read in both directions. The names stand in the version files, so a file holding a name no
// longer in this table fails to parse and is listed as damaged.
constexpr std::array<std::pair<ChangeKind, std::string_view>, 7> kKindNames = {{
    {ChangeKind::Stored, "stored"},
    {ChangeKind::Edited, "edited"},
    {ChangeKind::Loaded, "loaded"},
    {ChangeKind::Received, "received"},
    {ChangeKind::Erased, "erased"},
    {ChangeKind::Appended, "appended"},
    {ChangeKind::Restored, "restored"},
}};

Status IgnoreMissing(Status err) { return err == kFileNotFound ? kOk : err; }

std::string Folder(std::string_view number) { return std::string(kVersionsFolder) + "/" + std::string(number); }

// "YYYY-MM-DD HH:MM:SS" from the clock's "MM-DD-YYYY" and "HH:MM:SS".
std::string TimeOfChange(Clock* clock) {
  SystemClock system;
  Clock& c = clock ? *clock : system;
  const std::string date = c.Date();
  // A date of another length is passed on as it is: substr(6, 4) would throw on one shorter than
  // six characters.
  if (date.size() != 10) return date + " " + c.Time();
  return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2) + " " + c.Time();
}

// The whole text must be one decimal int: "", "12x" and a value too large for int give none. A
// leading minus is accepted, so callers that need a positive number check for it.
std::optional<int> Number(std::string_view text) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

// The version number a file of a program's folder is named by.
std::optional<int> IdOfName(std::string_view name) {
  // Six digits, a dot and at least one character of writer tag: "000012.HOST.4711" gives 12, while
  // "12.HOST" is refused.
  if (name.size() < kIdDigits + 2 || name[kIdDigits] != '.') return std::nullopt;
  const std::string_view digits = name.substr(0, kIdDigits);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const std::optional<int> id = Number(digits);
  return id && *id > 0 ? id : std::nullopt;
}

std::string NameOfId(int id, std::string_view writer) {
  std::string digits = std::to_string(id);
  digits.insert(0, kIdDigits - std::min(kIdDigits, digits.size()), '0');
  return digits + "." + std::string(writer);
}

// The host part of a writer tag ("HOST.4711").
std::string HostOf(std::string_view writer) {
  // The last dot is the one cut at, since a host name may hold dots itself: "A.B.4711" gives
  // "A.B".
  const size_t dot = writer.rfind('.');
  return std::string(dot == std::string_view::npos ? writer : writer.substr(0, dot));
}

}  // namespace

std::string KeptVersionName(std::string_view number, std::string_view writer) {
  return std::string(kKeptVersionPrefix) + std::string(number) + (writer.empty() ? "" : "." + std::string(writer));
}

std::string_view ChangeKindName(ChangeKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  return "stored";
}

std::optional<ChangeKind> ChangeKindFromName(std::string_view name) {
  for (const auto& [k, n] : kKindNames)
    if (n == name) return k;
  return std::nullopt;
}

// The magic line, one "key value" line per field, an empty line, then the file's bytes unchanged.
// A "-" stands for no file, which differs from "0", an empty one.
std::string FormatVersion(const Version& v) {
  std::string out(kMagic);
  out += "\r\n";
  auto line = [&](std::string_view key, std::string_view value) {
    out += key;
    out += ' ';
    out += value;
    out += "\r\n";
  };
  line("time", v.time);
  line("host", v.host);
  line("program", v.program);
  line("port", std::to_string(v.port));
  line("change", ChangeKindName(v.kind));
  std::string record = v.record ? FormatDirRecord(*v.record) : "-";
  // line() adds its own line end; a second one here would read as the empty line that closes the
  // header, and the file field would be missed.
  if (record.ends_with("\r\n")) record.resize(record.size() - 2);
  line("record", record);
  line("file", v.file ? std::to_string(v.file->size()) : "-");
  out += "\r\n";
  if (v.file) out += *v.file;
  return out;
}

namespace {

constexpr std::array<std::string_view, 7> kFields = {"time", "host", "program", "port", "change", "record", "file"};

// One header line's value into the version; false when the value is not one.
bool TakeField(std::string_view key, std::string_view value, Version& v, std::optional<int>& fileSize) {
  if (key == "time") {
    v.time = value;
  } else if (key == "host") {
    v.host = value;
  } else if (key == "program") {
    v.program = value;
  } else if (key == "port") {
    const std::optional<int> port = Number(value);
    if (!port) return false;
    v.port = *port;
  } else if (key == "change") {
    const std::optional<ChangeKind> kind = ChangeKindFromName(value);
    if (!kind) return false;
    v.kind = *kind;
  } else if (key == "record" && value != "-") {
    const std::vector<DirRecord> records = ParseDirectory(value);
    if (records.size() != 1) return false;
    v.record = records[0];
  } else if (key == "file" && value != "-") {
    fileSize = Number(value);
    if (!fileSize) return false;
  }
  // A "-" for record or file comes through here and leaves that part empty, though ParseVersion
  // still counts the field as met. A key not known is passed over.
  return true;
}

}  // namespace

std::optional<Version> ParseVersion(std::string_view bytes) {
  // Takes one line off the front of bytes, so that after the header bytes holds just the file's
  // content. When no line end is left, line keeps its former value.
  auto next = [&](std::string_view& line) {
    const size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) return false;
    line = bytes.substr(0, end);
    bytes.remove_prefix(end + 2);
    return true;
  };
  std::string_view line;
  if (!next(line) || line != kMagic) return std::nullopt;
  Version v;
  std::optional<int> fileSize;
  unsigned seen = 0;  // a bit for each field met
  // A header cut short ends this loop with line still holding the last line read, which the check
  // for an empty line below refuses.
  while (next(line) && !line.empty()) {
    // Only the first space divides, as values such as the time hold spaces themselves.
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, space);
    if (!TakeField(key, line.substr(space + 1), v, fileSize)) return std::nullopt;
    const auto field = std::find(kFields.begin(), kFields.end(), key);
    // A repeated key sets the same bit again and cannot make up for a missing one: all seven
    // fields give 127.
    if (field != kFields.end()) seen |= 1U << (field - kFields.begin());
  }
  // Every field, then the empty line, then exactly the file's bytes.
  if (seen != (1U << kFields.size()) - 1 || !line.empty()) return std::nullopt;
  // A negative size turns into a huge unsigned one here and matches no content, so it is refused
  // like a truncated file.
  if (fileSize ? bytes.size() != static_cast<size_t>(*fileSize) : !bytes.empty()) return std::nullopt;
  if (fileSize) v.file = std::string(bytes);
  return v;
}

// Must run before the change touches the program file. The new name is not flushed here; the
// caller flushes the directory before it writes the journal or the erase mark.
Status KeepVersion(const ProgramStore& store, std::string_view number, std::string_view writer,
                   const DirRecord* record) {
  Version v;
  v.time = TimeOfChange(store.by.clock);
  v.host = HostOf(writer);
  v.program = store.by.program;
  v.port = store.by.port;
  v.kind = store.by.kind;
  if (record) v.record = *record;
  std::string bytes;
  // No program to read is a normal case, such as a record without a file. Other errors go to the
  // caller before a version lacking the file is written.
  if (int err = store.dos->ReadFile(store.Name(ProgramFileName(number)), bytes); err == kOk)
    v.file = std::move(bytes);
  else if (!NoProgramToRead(err))
    return err;
  // A new number has nothing to keep; FileKeptVersion later finds no kept file and succeeds.
  if (!v.record && !v.file) return kOk;
  return SharedDisk(*store.dos)
      .WriteHiddenAtomic(store.prefix, KeptVersionName(number, writer), FormatVersion(v), DirFlush::Later);
}

Status DropKeptVersion(const ProgramStore& store, std::string_view number, std::string_view writer) {
  return IgnoreMissing(SharedDisk(*store.dos).DeleteHidden(store.prefix, KeptVersionName(number, writer)));
}

// May be repeated after a crash: once the kept file is moved, or if none was written, there is
// nothing to do.
Status FileKeptVersion(const ProgramStore& store, std::string_view number, std::string_view writer) {
  SharedDisk disk(*store.dos);
  const std::string kept = KeptVersionName(number, writer), folder = Folder(number);
  if (!disk.HiddenExists(store.prefix, kept)) return kOk;
  if (int err = disk.MakeHiddenFolder(store.prefix, folder)) return err;
  std::vector<std::string> names;
  if (int err = disk.ListHiddenFolder(store.prefix, folder, names)) return err;
  std::vector<std::pair<int, std::string>> ids;
  for (const std::string& name : names)
    if (std::optional<int> id = IdOfName(name)) ids.emplace_back(*id, name);
  std::sort(ids.begin(), ids.end());
  // One above the highest id, so dropping the oldest never frees an id for reuse: 3, 4, 5 are
  // followed by 6.
  const int id = ids.empty() ? 1 : ids.back().first + 1;
  // The oldest beyond the bound go first, so that a crash never leaves more;
  // the version being filed waits safe in its kept file meanwhile.
  const size_t bound = static_cast<size_t>(KeptVersions());
  // Leaves room for the one being filed: with a bound of 5, five versions lose one and seven lose
  // three. The first test keeps the unsigned difference from wrapping when there are fewer than
  // the bound.
  for (size_t i = 0; ids.size() >= bound && i <= ids.size() - bound; ++i)
    if (int err = IgnoreMissing(disk.DeleteInHiddenFolder(store.prefix, folder, ids[i].second))) return err;
  return disk.MoveIntoHiddenFolder(store.prefix, kept, folder, NameOfId(id, writer));
}

Status ListVersions(const ProgramStore& store, std::string_view number, VersionList& list) {
  list = {};
  if (!ValidProgramNumber(number)) return kBadFileName;
  SharedDisk disk(*store.dos);
  const std::string folder = Folder(number);
  std::vector<std::string> names;
  // A number without a folder has no versions yet, which is an empty list and not an error.
  if (int err = disk.ListHiddenFolder(store.prefix, folder, names)) {
    std::vector<std::string> top;
    if (err == kPathNotFound && disk.ListHiddenFolder(store.prefix, kVersionsFolder, top) == kOk &&
        std::find(top.begin(), top.end(), std::string(number)) != top.end())
      list.damaged.push_back(std::string(number));  // a file where the program's folder should be
    return err == kPathNotFound ? kOk : err;
  }
  for (const std::string& name : names) {
    std::string bytes;
    std::optional<Version> v;
    const std::optional<int> id = IdOfName(name);
    // A file that cannot be read or parsed leaves v empty and goes to the damaged list, so one bad
    // file does not hide the others.
    if (id && disk.ReadInHiddenFolder(store.prefix, folder, name, bytes) == kOk) v = ParseVersion(bytes);
    if (!v) {
      list.damaged.push_back(name);
      continue;
    }
    v->id = *id;
    v->fileName = name;
    list.versions.push_back(std::move(*v));
  }
  std::sort(list.versions.begin(), list.versions.end(), [](const Version& a, const Version& b) { return a.id > b.id; });
  return kOk;
}

}  // namespace ncw
