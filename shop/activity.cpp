/*
 * Reads activity logs of text lines into filtered entries sorted by time, and converts local times
 * to and from seconds since 1970-01-01. ReadLogs and ReadNewEntries go through ReadSources, which
 * opens each source, picks ReadFromEnd or ReadForward, and merges what they return. Both readers
 * hand raw bytes to ParseBytes, which cuts them into lines for ParseLogLine. LogSource carries the
 * state between calls: readTo is the byte where reading goes on, lastTime the date that undated
 * lines inherit. ReadNewEntries therefore continues after ReadLogs only when it is given the same
 * LogSource objects.
 */
#include "shop/activity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace ncw::shop {
namespace {

constexpr size_t kDateTimeLength = 20;  // "MM-DD-YYYY  HH:MM:SS"
// Serves both as the buffer size of a forward read and as the size of the first piece read from
// the end.
constexpr size_t kFirstWindow = 64 * 1024;
constexpr uint64_t kMostPiece = 4 * 1024 * 1024;  // of a log read from its end
constexpr int64_t kDay = 86400;

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as months 11 and 12 of the year before, so the leap day falls at
  // the end of the counted year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
  // 135080; 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so a negative year is first moved down by 399 to get the
  // floor; yoe then stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Reads exactly n decimal digits starting at `at`. False when the text is too short or holds
// another character; value may then have been overwritten, so callers use it only after true.
bool Digits(std::string_view s, size_t at, size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// Hours, minutes and seconds have no lower check because Digits cannot produce a negative number.
// Second 60 is let through and counts as the first second of the next minute.
std::optional<LocalSeconds> FromParts(int y, int mo, int d, int h, int mi, int s) {
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  return DaysFromCivil(y, mo, d) * kDay + h * 3600 + mi * 60 + s;
}

// The events of the log: those written with their date and time, then the rest.
constexpr std::array<std::string_view, 8> kDated = {"Request for file ",     "Request to store ",
                                                    "Request for directory", "Beginning of cycle",
                                                    "Finish of cycle",       "Probed dimension",
                                                    "Controller line lost",  "Controller line back"};
// A line without a date is accepted only if it starts with one of these, so a new undated event
// has to be added here or ParseLogLine reports its lines as broken.
constexpr std::array<std::string_view, 12> kUndated = {"External device won't accept data",
                                                       "Program ",
                                                       "Directory transmitted",
                                                       "Time out - no files transferred",
                                                       "File not found",
                                                       "No EOR code received",
                                                       "DNC system error #",
                                                       "Automatic re-start at ",
                                                       "Second fatal error within 1 minute - no restart",
                                                       "Line without end of block - discarded",
                                                       "No blocks received - program ",
                                                       "Disk refused program "};

template <size_t N>
bool StartsWithOne(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view e) { return text.starts_with(e); });
}
// The reverse of StartsWithOne: true when the text is itself the beginning of an event, as
// "Request fo" is. That tells a line cut short from one that is no event at all.
template <size_t N>
bool PrefixOfOne(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view e) { return e.starts_with(text); });
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The program an entry names: four letters or digits after one of the words.
std::string ProgramOf(std::string_view text) {
  // The words are tried in this order over the whole text, so a number after "file " wins over one
  // after "Program " even if it stands later.
  for (std::string_view word : {"file ", "store ", "Program ", "program "}) {
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
      const size_t from = at + word.size();
      if (from + 4 > text.size()) continue;
      const std::string_view number = text.substr(from, 4);
      if (!std::all_of(number.begin(), number.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        continue;
      // The number must end after four characters: "file 1234, " gives 1234, while "file 12345" is
      // passed over and the search goes on.
      if (from + 4 < text.size() && text[from + 4] != ' ' && text[from + 4] != ',') continue;
      return std::string(number);
    }
  }
  return {};
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Parses the complete lines of `bytes` (which begins a line at byte `base` of
// the source) into `out`; returns how many bytes it used up.
size_t ParseBytes(LogSource& src, std::string_view bytes, uint64_t base, bool keepUnfinished, const LogFilter& filter,
                  LogRead& out) {
  // Besides filling `out`, this advances src.lastTime and src.lineNumber, so the pieces of a
  // forward read must be given in file order and each byte only once.
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    const bool finished = end != std::string_view::npos;
    // The unfinished line is not counted as used, so the caller sees it again once more bytes have
    // arrived.
    if (!finished && keepUnfinished) break;
    if (!finished) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (src.numbered) ++src.lineNumber;
    const uint64_t lineNo = src.numbered ? src.lineNumber : 0;
    ParsedLine p = ParseLogLine(line, src.lastTime);
    // Even a line that parses is reported as broken when its line end is missing, since its text
    // may not be whole. A more exact reason from the parser is kept.
    if (!finished && p.broken.empty()) p = {std::nullopt, "cut off: the last line has no line end"};
    if (p.entry) {
      p.entry->file = src.name;
      if (p.entry->host.empty()) p.entry->host = src.host;
      p.entry->line = lineNo;
      p.entry->offset = base + at;
      if (Passes(*p.entry, filter)) out.entries.push_back(std::move(*p.entry));
    } else if (!line.empty() || !finished) {
      // Finished empty lines are dropped without a report, though they still count as lines.
      out.broken.push_back({src.name, lineNo, base + at, p.broken});
    }
    at = finished ? end + 1 : end;
  }
  return at;
}

// Reads the source from readTo to its end.
Status ReadForward(LogSource& src, DosReadFile& file, uint64_t size, bool keepUnfinished, const LogFilter& filter,
                   LogRead& out) {
  std::string pending;
  uint64_t pendingAt = src.readTo;
  std::string buf(kFirstWindow, '\0');
  // src.readTo is the file position of pending's first byte at the top of each round, so their sum
  // is the next byte to fetch. A line split between two reads stays in pending until its end
  // arrives.
  while (src.readTo + pending.size() < size) {
    const Result<size_t> n = file.ReadAt(src.readTo + pending.size(), buf.data(), buf.size());
    if (!n.Ok()) return n.status;
    if (n.value == 0) break;
    pending.append(buf.data(), n.value);
    const bool last = src.readTo + pending.size() >= size;
    // Before the last read an unfinished line is merely cut by the buffer, so it is kept whatever
    // the caller asked for.
    const size_t used = ParseBytes(src, pending, pendingAt, keepUnfinished || !last, filter, out);
    pending.erase(0, used);
    pendingAt += used;
    src.readTo = pendingAt;
  }
  return kOk;
}

// The bytes [from, end) of the file.
Status ReadRange(const DosReadFile& file, uint64_t from, uint64_t end, std::string& bytes) {
  bytes.assign(end - from, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const Result<size_t> n = file.ReadAt(from + got, bytes.data() + got, bytes.size() - got);
    if (!n.Ok()) return n.status;
    if (n.value == 0) break;
    got += n.value;
  }
  // The file may have become shorter since its size was taken; the string then holds just what was
  // read.
  bytes.resize(got);
  return kOk;
}

// The time of the first entry with a date of its own.
std::optional<LocalSeconds> FirstOwnTime(const std::vector<LogEntry>& entries) {
  for (const LogEntry& e : entries)
    if (e.timeOwn) return e.time;
  return std::nullopt;
}

// Reads the source from its end in pieces going back, each twice as long as
// the one after it up to kMostPiece, until the entries that pass hold the
// last ones asked for or a piece begins before the range. Only the entries
// that pass are kept, so that a filter few entries pass holds no more than
// a piece of a long log at a time. An entry without a date of its own at
// the start of a piece takes its time from the piece before it, once that
// is read.
Status ReadFromEnd(LogSource& src, DosReadFile& file, uint64_t size, bool keepUnfinished, const LogFilter& filter,
                   LogRead& out) {
  LogFilter unlimited = filter;
  unlimited.last = 0;
  std::vector<LogRead> pieces;    // what passed, the newest piece first
  std::vector<LogEntry> waiting;  // the newer piece's first entries, whose time the piece before gives
  size_t kept = 0;
  uint64_t end = size;
  std::string bytes;
  for (uint64_t piece = kFirstWindow;;) {
    // Pieces double going back: a log of 200 KB is read as about 64, 128 and 8 KB.
    const uint64_t from = piece >= end ? 0 : end - piece;
    if (const Status s = ReadRange(file, from, end, bytes); !s.Ok()) return s;
    size_t start = 0;
    // A piece that begins inside the file probably begins inside a line. Everything up to its
    // first line end is left to the next older piece, which ends at from + start.
    if (from > 0) {
      start = bytes.find('\n');
      if (start == std::string::npos) {
        piece *= 2;  // no line begins in it: a larger one
        continue;
      }
      ++start;
    }
    const bool newest = end == size;
    // The trial copy starts without a time, so entries ahead of the piece's first date show up as
    // untimed rather than taking a date from newer lines. Line numbers are known only if this one
    // piece covers the whole file.
    LogSource trial = src;
    trial.lastTime.reset();
    trial.numbered = newest && from == 0;
    trial.lineNumber = 0;
    LogFilter all;
    LogRead w;
    // The caller's filter is not applied yet, because an entry that still lacks its time cannot be
    // judged against since or until.
    const size_t used =
        ParseBytes(trial, std::string_view(bytes).substr(start), from + start, !newest || keepUnfinished, all, w);
    const std::optional<LocalSeconds> first = FirstOwnTime(w.entries);
    // Only the newest piece reaches the end of the file, so it alone decides where a later forward
    // read goes on.
    if (newest) {
      src.readTo = from + start + used;
      src.numbered = trial.numbered;
      src.lineNumber = trial.lineNumber;
    }
    // Pieces come newest first, so the first one with a date supplies the log's latest time and
    // older ones must not replace it.
    if (!src.lastTime) src.lastTime = trial.lastTime;
    // The entries of the newer piece that waited take this one's last time.
    for (LogEntry& e : waiting) e.time = trial.lastTime;
    LogRead passed;
    passed.broken = std::move(w.broken);
    std::vector<LogEntry> leading;
    for (LogEntry& e : w.entries) {
      // At the start of the file no older piece can supply a time, so such entries are judged
      // without one.
      if (!e.time && from > 0)
        leading.push_back(std::move(e));
      else if (Passes(e, unlimited))
        passed.entries.push_back(std::move(e));
    }
    // If this piece has no date at all, the waiting entries stay for a still older one. Otherwise
    // they go behind this piece's own entries, which keeps file order.
    if (trial.lastTime || from == 0) {
      for (LogEntry& e : waiting)
        if (Passes(e, unlimited)) passed.entries.push_back(std::move(e));
      waiting.clear();
    }
    // Entries that still wait come before those that waited already.
    waiting.insert(waiting.begin(), std::make_move_iterator(leading.begin()), std::make_move_iterator(leading.end()));
    kept += passed.entries.size();
    pieces.push_back(std::move(passed));
    // Relies on the log being written in time order: once a piece's first date lies before since,
    // older pieces have nothing to add.
    const bool beforeRange = filter.since && first && *first < *filter.since;
    // Entries still waiting here can be dropped. They stand before enough kept entries, or before
    // an entry that is already older than since.
    if (from == 0 || beforeRange || (filter.last > 0 && kept >= filter.last)) break;
    end = from + start;
    piece = std::min(piece * 2, kMostPiece);
  }
  // The pieces were gathered newest first; going through them backwards restores file order, which
  // the stable sort in Merge relies on for equal times.
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    out.entries.insert(out.entries.end(), std::make_move_iterator(it->entries.begin()),
                       std::make_move_iterator(it->entries.end()));
    out.broken.insert(out.broken.end(), it->broken.begin(), it->broken.end());
  }
  return kOk;
}

// Entries without a time sort before all others, as an empty optional compares less than any
// value. Equal times keep the order of the sources and of their lines. The limit cuts from the
// front, so the newest `last` entries of all sources together remain.
void Merge(LogRead& read, size_t last) {
  std::stable_sort(read.entries.begin(), read.entries.end(),
                   [](const LogEntry& a, const LogEntry& b) { return a.time < b.time; });
  if (last > 0 && read.entries.size() > last)
    read.entries.erase(read.entries.begin(), read.entries.end() - static_cast<std::ptrdiff_t>(last));
}

LogRead ReadSources(std::vector<LogSource>& sources, const LogFilter& filter, bool keepUnfinished, bool fromEnd) {
  LogRead out;
  for (LogSource& src : sources) {
    DosReadFile file;
    // A source that cannot be opened or measured is listed in failed, and the others are still
    // read.
    if (const Status s = src.dos->OpenForReading(src.dosPath, file); !s.Ok()) {
      out.failed.emplace_back(src.name, s);
      continue;
    }
    const Result<uint64_t> size = file.Size();
    if (!size.Ok()) {
      out.failed.emplace_back(src.name, size.status);
      continue;
    }
    if (size.value < src.readTo) {  // rotated: a new log under the name
      src.readTo = 0;
      src.lineNumber = 0;
      src.numbered = true;
    }
    LogRead one;
    // Reading from the end pays only when a count or a start time can stop it early, and only for
    // a source of which nothing has been read yet.
    const Status s = fromEnd && src.readTo == 0 && (filter.last > 0 || filter.since)
                         ? ReadFromEnd(src, file, size.value, keepUnfinished, filter, one)
                         : ReadForward(src, file, size.value, keepUnfinished, filter, one);
    // Entries parsed before a read error are still added below, next to the failure.
    if (!s.Ok()) out.failed.emplace_back(src.name, s);
    out.entries.insert(out.entries.end(), one.entries.begin(), one.entries.end());
    out.broken.insert(out.broken.end(), one.broken.begin(), one.broken.end());
  }
  Merge(out, filter.last);
  return out;
}

}  // namespace

// The log writes month, day, year. The sizes are checked first, so the fixed positions indexed
// after them exist.
std::optional<LocalSeconds> ParseLogTime(std::string_view date, std::string_view time) {
  int mo = 0, d = 0, y = 0, h = 0, mi = 0, s = 0;
  if (date.size() != 10 || time.size() != 8 || date[2] != '-' || date[5] != '-' || time[2] != ':' || time[5] != ':')
    return std::nullopt;
  if (!Digits(date, 0, 2, mo) || !Digits(date, 3, 2, d) || !Digits(date, 6, 4, y) || !Digits(time, 0, 2, h) ||
      !Digits(time, 3, 2, mi) || !Digits(time, 6, 2, s))
    return std::nullopt;
  return FromParts(y, mo, d, h, mi, s);
}

std::string IsoLocalTime(LocalSeconds t) {
  // Division truncates toward zero, so a time before 1970 leaves negative seconds. For -1 the
  // correction gives day -1 and second 86399, that is 1969-12-31T23:59:59.
  int64_t days = t / kDay, secs = t % kDay;
  if (secs < 0) {
    secs += kDay;
    --days;
  }
  // The civil date of a day count (the inverse of DaysFromCivil).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March as 0, so mp 10 and 11 are January and February, which belong to
  // the next calendar year.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  return buf;
}

// Takes either an age before `now`, a number with s, m, h or d, or a date with an optional time of
// day. "90m" gives now - 5400.
std::optional<LocalSeconds> ParseTypedTime(std::string_view typed, LocalSeconds now) {
  if (typed.size() >= 2) {
    const char unit = typed.back();
    const int64_t scale = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? kDay : 0;
    int n = 0;
    // Seven characters allow at most six digits, which fit an int; the product is formed in 64
    // bits.
    if (scale && typed.size() <= 7 && Digits(typed, 0, typed.size() - 1, n)) return now - n * scale;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (typed.size() < 10 || !Digits(typed, 0, 4, y) || typed[4] != '-' || !Digits(typed, 5, 2, mo) || typed[7] != '-' ||
      !Digits(typed, 8, 2, d))
    return std::nullopt;
  if (typed.size() > 10) {
    if ((typed[10] != 'T' && typed[10] != ' ') || typed.size() < 16 || !Digits(typed, 11, 2, h) || typed[13] != ':' ||
        !Digits(typed, 14, 2, mi))
      return std::nullopt;
    // Seconds may be left out, but a text longer than 16 characters must be exactly 19 long, so
    // "2024-01-05T10:30:5" is refused.
    if (typed.size() > 16 && (typed.size() != 19 || typed[16] != ':' || !Digits(typed, 17, 2, s))) return std::nullopt;
  }
  return FromParts(y, mo, d, h, mi, s);
}

// Takes the line apart from the outside: host in brackets and port from the front, date and time
// from the back, and what remains is the event. lastTime changes only when the line is accepted,
// so a broken line cannot pass its date on to later entries.
ParsedLine ParseLogLine(std::string_view line, std::optional<LocalSeconds>& lastTime) {
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u >= 0x7F) return {std::nullopt, "binary bytes in the line"};
  }
  LogEntry e;
  std::string_view rest = line;
  if (rest.starts_with('[')) {
    const size_t close = rest.find("] ");
    if (close == std::string_view::npos) return {std::nullopt, "cut off: the host's name has no closing bracket"};
    e.host = std::string(rest.substr(1, close - 1));
    rest.remove_prefix(close + 2);
  }
  if (rest.starts_with("Port")) {
    size_t at = 4;
    while (at < rest.size() && rest[at] == ' ') ++at;
    int port = 0;
    size_t digits = 0;
    // At most two digits are taken; a third one then stands where the colon is expected and the
    // line is reported as broken.
    while (at + digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[at + digits])) && digits < 2)
      port = port * 10 + (rest[at + digits++] - '0');
    if (digits == 0 || at + digits >= rest.size() || rest[at + digits] != ':')
      return {std::nullopt, "cut off: the port has no colon after it"};
    e.port = port;
    rest.remove_prefix(at + digits + 1);
  }
  std::optional<LocalSeconds> own;
  if (rest.size() >= kDateTimeLength) {
    const std::string_view tail = rest.substr(rest.size() - kDateTimeLength);
    if (tail.substr(10, 2) == "  ") own = ParseLogTime(tail.substr(0, 10), tail.substr(12));
  }
  if (own) rest = rest.substr(0, rest.size() - kDateTimeLength);
  const std::string_view text = TrimRight(rest);
  if (text.empty()) return {std::nullopt, own ? "a date without an event" : "cut off: no event"};
  // With a valid date any text is accepted as an event; without one the text has to match the
  // lists.
  if (!own) {
    if (StartsWithOne(text, kDated)) return {std::nullopt, "no date: the event is written with its date and time"};
    if (!StartsWithOne(text, kUndated))
      return {std::nullopt, PrefixOfOne(text, kDated) || PrefixOfOne(text, kUndated)
                                ? "cut off: an event's text is not whole"
                                : "no date, and no event of the log"};
  }
  if (own) lastTime = own;
  // An undated entry takes the time of the last dated line, or none if there has been no such line
  // yet. timeOwn keeps the two cases apart for FirstOwnTime.
  e.time = own ? own : lastTime;
  e.timeOwn = own.has_value();
  e.text = std::string(text);
  e.program = ProgramOf(text);
  return {std::move(e), ""};
}

// All conditions must hold, and an empty one does not limit. The count in `last` is not looked at
// here; ReadFromEnd and Merge apply it.
bool Passes(const LogEntry& e, const LogFilter& f) {
  if (!f.ports.empty() && std::find(f.ports.begin(), f.ports.end(), e.port) == f.ports.end()) return false;
  // Only the entry's side is put in upper case, so the filter's programs must already be in upper
  // case; hosts and text are converted on both sides.
  if (!f.programs.empty() && std::find(f.programs.begin(), f.programs.end(), Upper(e.program)) == f.programs.end())
    return false;
  if (!f.hosts.empty() &&
      std::none_of(f.hosts.begin(), f.hosts.end(), [&](const std::string& h) { return Upper(h) == Upper(e.host); }))
    return false;
  // The range includes since and excludes until. An entry without a time fails as soon as either
  // is set.
  if (f.since && (!e.time || *e.time < *f.since)) return false;
  if (f.until && (!e.time || *e.time >= *f.until)) return false;
  if (!f.text.empty() && Upper(e.text).find(Upper(f.text)) == std::string::npos) return false;
  return true;
}

// With keepUnfinished false a half-written last line is used up as broken, and a later
// ReadNewEntries would take its rest for a line of its own. A caller that goes on following the
// log passes true.
LogRead ReadLogs(std::vector<LogSource>& sources, const LogFilter& filter, bool keepUnfinished) {
  return ReadSources(sources, filter, keepUnfinished, true);
}

LogRead ReadNewEntries(std::vector<LogSource>& sources, const LogFilter& filter) {
  LogFilter all = filter;
  // A count limit would lose entries for good here, because readTo has already moved past them.
  all.last = 0;
  return ReadSources(sources, all, true, false);
}

std::optional<std::string> DataDirectoryLog(const Dos& dos) {
  std::string dncdata;
  // Without a readable DNCDATA the log has its default name.
  if (!dos.ReadFile("DNCDATA", dncdata).Ok()) return std::string("ACTIVITY");
  std::string_view rest = dncdata;
  // The log's name is the third line of DNCDATA; with fewer than two line ends there is no such
  // line and no log is named.
  for (int skip = 0; skip < 2; ++skip) {
    const size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(nl + 1);
  }
  std::string_view name = rest.substr(0, rest.find('\n'));
  if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
  name = TrimRight(name);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  // An empty name or the printer port LPT1 means there is no log file to read.
  if (name.empty() || Upper(name) == "LPT1" || Upper(name) == "LPT1:") return std::nullopt;
  return std::string(name);
}

}  // namespace ncw::shop
