#include "apps/ncw/ncw.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "platform/command_line.h"
#include "shop/activity.h"
#include "shop/host_status.h"
#include "shop/versions.h"

namespace ncw::cli {
namespace {

using nlohmann::json;

constexpr std::string_view kUsage =
    "usage: ncw [-C DIR] COMMAND [--json] ARGUMENTS\n"
    "\n"
    "The shop's programs and their versions, in the data directory DIR\n"
    "(-C DIR or --dir DIR; the current directory without it).\n"
    "\n"
    "  history NUMBER          the versions of a program, newest first\n"
    "  show NUMBER[@VERSION]   the text of a version (without @VERSION: the program as it stands)\n"
    "  diff [-n] NUMBER [V1 [V2]]\n"
    "                          two versions block by block as diff -u shows them: V1 and V2,\n"
    "                          V1 and the program as it stands, or without either the newest\n"
    "                          version and the program as it stands; -n (--ignore-numbering)\n"
    "                          leaves sequence numbers (N words) and spacing out of it\n"
    "  restore NUMBER VERSION  stores the version back; what it replaces becomes a version\n"
    "  log [OPTIONS] [FILE...] the activity logs (DNCDATA's, or the files given) merged by time:\n"
    "      --port N            only port N (again, or N,M,...: any of them)\n"
    "      --program NUMBER    only entries naming the program (again: any of them)\n"
    "      --host NAME         only the host's entries of a shared log (again: any of them)\n"
    "      --since TIME        from TIME on: 2026-12-22T13:49:07, 2026-12-22 13:49, 2026-12-22,\n"
    "                          or an age: 90s, 15m, 2h, 3d\n"
    "      --until TIME        before TIME\n"
    "      --last N            only the last N entries\n"
    "      --text TEXT         only entries whose text holds TEXT (case does not count)\n"
    "      -f, --follow        then the new entries as they come, until interrupted\n"
    "  status                  every torval host's ports, from their status records\n"
    "  programs                the programs: number, name, characters, bytes, versions kept\n"
    "  serve [OPTIONS]         the shop page and this JSON over HTTP (ncw serve --help)\n"
    "\n"
    "  --json                  the answer as JSON (log --follow: one entry a line)\n"
    "  -h, --help              this text\n"
    "      --version           the version of the system\n"
    "\n"
    "Exit status: 0 done, 1 not found or bad input (nothing changed), 2 a bad command line,\n"
    "3 (log) broken lines met, each told on standard error; the rest was read.\n";

struct Line {
  std::optional<std::string> dir;
  std::string command;
  std::vector<std::string> operands;
  bool json = false;
  bool ignoreNumbering = false;
  bool help = false;
  bool version = false;
  // log
  shop::LogFilter filter;
  std::optional<std::string> since, until;
  bool follow = false;
  bool logOptions = false;
};

// The ports of "3" or "1,3".
bool PortList(const std::string& typed, std::vector<int>& ports) {
  size_t at = 0;
  while (at <= typed.size()) {
    size_t end = typed.find(',', at);
    if (end == std::string::npos) end = typed.size();
    const std::string one = typed.substr(at, end - at);
    if (one.empty() || one.size() > 1 || one[0] < '1' || one[0] > '8') return false;
    ports.push_back(one[0] - '0');
    at = end + 1;
  }
  return true;
}

Outcome Usage(const std::string& why) { return {kExitUsage, "", "ncw: " + why + "\n" + std::string(kUsage)}; }

// The command line: options anywhere, -C before the command or after it.
std::optional<std::string> Parse(const std::vector<std::string>& args, Line& line) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      line.help = true;
    } else if (a == "--version") {
      line.version = true;
    } else if (a == "-C" || a == "--dir") {
      if (i + 1 == args.size()) return a + " needs a directory";
      line.dir = args[++i];
    } else if (a.starts_with("--dir=")) {
      line.dir = a.substr(6);
    } else if (a == "--json") {
      line.json = true;
    } else if (a == "-n" || a == "--ignore-numbering") {
      line.ignoreNumbering = true;
    } else if (a == "-f" || a == "--follow") {
      line.follow = line.logOptions = true;
    } else if (a == "--port" || a == "--program" || a == "--host" || a == "--since" || a == "--until" ||
               a == "--last" || a == "--text") {
      if (i + 1 == args.size()) return a + " needs a value";
      const std::string& v = args[++i];
      line.logOptions = true;
      if (a == "--port" && !PortList(v, line.filter.ports)) return "--port takes 1 to 8 (or a list: 1,3)";
      if (a == "--program") {
        std::string number;
        if (shop::CheckNumber(v, number)) return "--program takes a program number (one to four digits)";
        line.filter.programs.push_back(number);
      }
      if (a == "--host") line.filter.hosts.push_back(v);
      if (a == "--text") line.filter.text = v;
      if (a == "--since") line.since = v;
      if (a == "--until") line.until = v;
      if (a == "--last") {
        if (v.empty() || v.size() > 9 ||
            !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }) || std::stoul(v) == 0)
          return "--last takes a number of entries from 1";
        line.filter.last = std::stoul(v);
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option " + a;
    } else if (line.command.empty()) {
      line.command = a;
    } else {
      line.operands.push_back(a);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string RefusalText(const shop::Failure& f) {
  std::string text;
  switch (f.why) {
    case shop::Refusal::BadNumber: text = "'" + f.subject + "' is not a program number (one to four digits)"; break;
    case shop::Refusal::OutsideData:
      text = "'" + f.subject + "' is a path outside the data directory; give a program number";
      break;
    case shop::Refusal::NoSuchProgram: text = "there is no program " + f.subject + " and no version of it"; break;
    case shop::Refusal::NoSuchVersion: {
      const size_t at = f.subject.find('@');
      text = at == std::string::npos ? "'" + f.subject + "' is not a version number (1, 2, ...)"
                                     : f.subject.substr(0, at) + " has no version " + f.subject.substr(at + 1);
      break;
    }
    case shop::Refusal::NoProgramFile: text = f.subject + " holds a CONTENTS record but no program file"; break;
    case shop::Refusal::DamagedHistory:
      text = "the history folder of this program holds '" + f.subject +
             "', which is not a version (changed by hand?); nothing was changed";
      break;
    case shop::Refusal::DiskError: text = f.subject + ": I/O ERROR # " + std::to_string(f.status.Number()); break;
    case shop::Refusal::None: break;
  }
  return text;
}

namespace {

Outcome Refused(const shop::Failure& f, std::string out = {}) {
  return {kExitRefused, std::move(out), "ncw: " + RefusalText(f) + "\n"};
}

std::string Pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}
std::string PadLeft(const std::string& s, size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

std::string JsonText(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

json RecordJson(const std::optional<DirRecord>& r) {
  if (!r) return nullptr;
  return {{"name", r->name}, {"count", r->count}};
}
json SizeJson(const std::optional<std::string>& file) { return file ? json(file->size()) : json(nullptr); }

std::string HistoryJson(const shop::History& h) {
  json versions = json::array();
  for (const Version& v : h.versions)
    versions.push_back({{"version", v.id},
                        {"time", v.time},
                        {"host", v.host},
                        {"program", v.program},
                        {"port", v.port},
                        {"change", ChangeKindName(v.kind)},
                        {"record", RecordJson(v.record)},
                        {"bytes", SizeJson(v.file)}});
  json current = nullptr;
  if (h.current.record || h.current.file)
    current = {{"record", RecordJson(h.current.record)}, {"bytes", SizeJson(h.current.file)}};
  return JsonText({{"number", h.number}, {"current", current}, {"versions", versions}});
}

// "FACE MILL, 67 characters, 80 bytes".
std::string Describe(const std::optional<DirRecord>& rec, const std::optional<std::string>& file) {
  std::string s =
      rec ? (rec->name.empty() ? "(no name)" : rec->name) + ", " + std::to_string(rec->count) + " characters"
          : std::string("(no record)");
  return s + (file ? ", " + std::to_string(file->size()) + " bytes" : ", no program file");
}

std::string VersionRow(const Version& v) {
  return PadLeft(std::to_string(v.id), 7) + "  " + Pad(v.time, 19) + "  " + Pad(v.host, 15) + "  " + Pad(v.program, 7) +
         "  " + PadLeft(v.port ? std::to_string(v.port) : "-", 4) + "  " + Pad(std::string(ChangeKindName(v.kind)), 8) +
         "  " + Pad(v.record ? v.record->name : "(no record)", kNameLength) + "  " +
         PadLeft(v.record ? std::to_string(v.record->count) : "-", 5) + "  " +
         PadLeft(v.file ? std::to_string(v.file->size()) : "-", 7) + "\n";
}

std::string HistoryText(const shop::History& h) {
  const bool exists = h.current.record || h.current.file;
  std::string out =
      h.number + " as it stands: " + (exists ? Describe(h.current.record, h.current.file) : "erased") + "\n";
  if (h.versions.empty()) return out + "no versions kept\n";
  out += "VERSION  REPLACED AT          HOST             PROGRAM  PORT  BY        NAME" +
         std::string(kNameLength - 4, ' ') + "  COUNT    BYTES\n";
  for (const Version& v : h.versions) out += VersionRow(v);
  return out;
}

// What can be read of a damaged history is shown with the refusal.
Outcome History(const ProgramStore& store, const std::string& number, bool asJson) {
  const shop::HistoryResult r = shop::ReadHistory(store, number);
  if (r.failure && r.failure->why != shop::Refusal::DamagedHistory) return Refused(*r.failure);
  std::string out = asJson ? HistoryJson(r.history) : HistoryText(r.history);
  if (r.failure) return Refused(*r.failure, std::move(out));
  return {kExitOk, std::move(out), ""};
}

// NUMBER or NUMBER@VERSION.
std::optional<shop::Failure> CheckReference(const std::string& typed, std::string& number, int& version) {
  const size_t at = typed.find('@');
  if (auto f = shop::CheckNumber(typed.substr(0, at), number)) return f;
  version = 0;
  if (at != std::string::npos) return shop::CheckVersionNumber(typed.substr(at + 1), version);
  return std::nullopt;
}

Outcome Show(const ProgramStore& store, const std::string& typed, bool asJson) {
  std::string number;
  int version = 0;
  if (auto f = CheckReference(typed, number, version)) return Refused(*f);
  const shop::TextResult r = shop::ReadText(store, number, version);
  if (r.failure) return Refused(*r.failure);
  if (!asJson) return {kExitOk, r.text.file, ""};
  return {kExitOk,
          JsonText({{"number", number},
                    {"version", version ? json(version) : json(nullptr)},
                    {"record", RecordJson(r.text.record)},
                    {"text", r.text.file}}),
          ""};
}

std::string Label(const std::string& number, const shop::Text& t) {
  return t.version ? number + "@" + std::to_string(t.version) + "\t" + t.time : number + "\t(as it stands)";
}

Outcome Diff(const ProgramStore& store, const Line& line) {
  std::string number;
  if (auto f = shop::CheckNumber(line.operands[0], number)) return Refused(*f);
  int from = 0, to = 0;
  if (line.operands.size() > 1) {
    if (auto f = shop::CheckVersionNumber(line.operands[1], from)) return Refused(*f);
  } else {
    const shop::HistoryResult h = shop::ReadHistory(store, number);
    if (h.failure) return Refused(*h.failure);
    if (h.history.versions.empty()) return Refused({shop::Refusal::NoSuchVersion, number + "@1", {}});
    from = h.history.versions.front().id;
  }
  if (line.operands.size() > 2)
    if (auto f = shop::CheckVersionNumber(line.operands[2], to)) return Refused(*f);
  const shop::TextResult a = shop::ReadText(store, number, from);
  if (a.failure) return Refused(*a.failure);
  const shop::TextResult b = shop::ReadText(store, number, to);
  if (b.failure) return Refused(*b.failure);
  const std::vector<shop::Hunk> hunks =
      shop::DiffTexts(a.text.file, b.text.file, shop::DiffOptions{line.ignoreNumbering});
  if (line.json) {
    json list = json::array();
    for (const shop::Hunk& h : hunks) {
      json lines = json::array();
      for (const shop::DiffLine& l : h.lines) lines.push_back({{"mark", std::string(1, l.mark)}, {"text", l.text}});
      list.push_back({{"from_start", h.fromStart},
                      {"from_count", h.fromCount},
                      {"to_start", h.toStart},
                      {"to_count", h.toCount},
                      {"lines", lines}});
    }
    auto side = [](int v) { return v ? json(v) : json(nullptr); };
    return {kExitOk,
            JsonText({{"number", number},
                      {"from", side(from)},
                      {"to", side(to)},
                      {"ignore_numbering", line.ignoreNumbering},
                      {"hunks", list}}),
            ""};
  }
  std::string out;
  if (!hunks.empty()) out = "--- " + Label(number, a.text) + "\n+++ " + Label(number, b.text) + "\n";
  auto range = [](long start, long count) {
    return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
  };
  for (const shop::Hunk& h : hunks) {
    out += "@@ -" + range(h.fromStart, h.fromCount) + " +" + range(h.toStart, h.toCount) + " @@\n";
    for (const shop::DiffLine& l : h.lines) out += l.mark + l.text + "\n";
  }
  return {kExitOk, out, ""};
}

Outcome Restore(const ProgramStore& store, const Line& line) {
  std::string number;
  int version = 0;
  if (auto f = shop::CheckNumber(line.operands[0], number)) return Refused(*f);
  if (auto f = shop::CheckVersionNumber(line.operands[1], version)) return Refused(*f);
  const shop::RestoreResult r = shop::RestoreVersion(store, number, version);
  if (r.failure) return Refused(*r.failure);
  const std::optional<DirRecord>& rec = r.restored.record;
  if (line.json)
    return {kExitOk,
            JsonText({{"number", number},
                      {"restored", version},
                      {"record", RecordJson(rec)},
                      {"replaced_as", r.replacedAs ? json(r.replacedAs) : json(nullptr)}}),
            ""};
  std::string out = number + " restored from version " + std::to_string(version);
  if (rec)
    out += " (" + (rec->name.empty() ? std::string("no name") : rec->name) + ", " + std::to_string(rec->count) +
           " characters)";
  out += r.replacedAs ? "; what it replaced is version " + std::to_string(r.replacedAs) : "";
  return {kExitOk, out + "\n", ""};
}

// ---- log ----

std::string AgeText(int64_t seconds) {
  if (seconds < 0) return "ahead";
  if (seconds < 120) return std::to_string(seconds) + "s";
  if (seconds < 7200) return std::to_string(seconds / 60) + "m";
  if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + "h";
  return std::to_string(seconds / 86400) + "d";
}

json EntryJson(const shop::LogEntry& e) {
  return {{"time", e.time ? json(shop::IsoLocalTime(*e.time)) : json(nullptr)},
          {"time_own", e.timeOwn},
          {"host", e.host.empty() ? json(nullptr) : json(e.host)},
          {"port", e.port ? json(e.port) : json(nullptr)},
          {"program", e.program.empty() ? json(nullptr) : json(e.program)},
          {"text", e.text},
          {"file", e.file},
          {"line", e.line ? json(e.line) : json(nullptr)},
          {"offset", e.offset}};
}

// "2026-12-22T13:49:07  MILL-A  3  Request for file 0012"; a time that is
// not the entry's own (the one before it) is marked with "~".
std::string EntryText(const shop::LogEntry& e) {
  const std::string time = e.time ? shop::IsoLocalTime(*e.time) : std::string("-");
  return Pad(time, 19) + (e.time && !e.timeOwn ? "~ " : "  ") + Pad(e.host.empty() ? "-" : e.host, 12) + "  " +
         PadLeft(e.port ? std::to_string(e.port) : "-", 2) + "  " + e.text + "\n";
}

std::string BrokenText(const shop::BrokenLine& b) {
  const std::string where = b.line ? b.file + ":" + std::to_string(b.line)
                                   : b.file + " (byte " + std::to_string(b.offset) + ")";
  return "ncw: " + where + ": " + b.why + "\n";
}

std::string FailedText(const std::pair<std::string, Status>& f) {
  return "ncw: " + f.first + ": " +
         (f.second.Number() == 53 ? std::string("there is no such log")
                                  : "I/O ERROR # " + std::to_string(f.second.Number())) +
         "\n";
}

// The logs to read, each in a directory of its own: the files given, or the data directory's.
struct Logs {
  std::vector<std::unique_ptr<Dos>> dirs;
  std::vector<shop::LogSource> sources;
};

std::optional<std::string> FindLogs(const Line& line, const OpenData& open, Logs& logs) {
  if (line.operands.empty()) {
    Result<std::unique_ptr<Dos>> dos = open(line.dir.value_or(""));
    if (!dos.Ok() || !dos.value)
      return (line.dir ? "'" + *line.dir + "'" : std::string("the current directory")) + " is no data directory";
    const std::optional<std::string> name = shop::DataDirectoryLog(*dos.value);
    if (!name) return "DNCDATA names no log file (the printer, or none)";
    logs.sources.push_back({dos.value.get(), *name, *name, 0, std::nullopt, 0, true, shop::OnlyHost(*dos.value)});
    logs.dirs.push_back(std::move(dos.value));
    return std::nullopt;
  }
  for (const std::string& file : line.operands) {
    const size_t slash = file.rfind('/');
    std::string dir = slash == std::string::npos ? line.dir.value_or("") : file.substr(0, slash + 1);
    if (slash != std::string::npos && file[0] != '/' && line.dir) dir = *line.dir + "/" + dir;
    const std::string leaf = slash == std::string::npos ? file : file.substr(slash + 1);
    Result<std::unique_ptr<Dos>> dos = open(dir);
    if (!dos.Ok() || !dos.value || leaf.empty()) return "'" + file + "': there is no such log";
    logs.sources.push_back({dos.value.get(), leaf, file, 0, std::nullopt, 0, true, shop::OnlyHost(*dos.value)});
    logs.dirs.push_back(std::move(dos.value));
  }
  return std::nullopt;
}

constexpr int64_t kFollowLookMs = 250;

Outcome Log(Line& line, const OpenData& open, const Services& services) {
  const int64_t now = services.localNow ? services.localNow() : 0;
  if (line.since) {
    line.filter.since = shop::ParseTypedTime(*line.since, now);
    if (!line.filter.since) return Usage("--since: '" + *line.since + "' is no time");
  }
  if (line.until) {
    line.filter.until = shop::ParseTypedTime(*line.until, now);
    if (!line.filter.until) return Usage("--until: '" + *line.until + "' is no time");
  }
  Logs logs;
  if (std::optional<std::string> why = FindLogs(line, open, logs)) return {kExitRefused, "", "ncw: " + *why + "\n"};
  int exitStatus = kExitOk;
  auto print = [&](const shop::LogRead& r, bool stream, std::string& out, std::string& err) {
    for (const auto& f : r.failed) {
      err += FailedText(f);
      exitStatus = std::max(exitStatus, kExitRefused);
    }
    for (const shop::BrokenLine& b : r.broken) {
      err += BrokenText(b);
      exitStatus = kExitBroken;
    }
    if (line.json && !stream) {
      json entries = json::array(), broken = json::array();
      for (const shop::LogEntry& e : r.entries) entries.push_back(EntryJson(e));
      for (const shop::BrokenLine& b : r.broken)
        broken.push_back(
            {{"file", b.file}, {"line", b.line ? json(b.line) : json(nullptr)}, {"offset", b.offset}, {"why", b.why}});
      out += JsonText({{"entries", entries}, {"broken", broken}});
      return;
    }
    for (const shop::LogEntry& e : r.entries) out += line.json ? EntryJson(e).dump() + "\n" : EntryText(e);
  };
  const shop::LogRead first = shop::ReadLogs(logs.sources, line.filter, line.follow);
  std::string out, err;
  print(first, line.follow, out, err);
  if (!line.follow) return {exitStatus, out, err};
  if (!services.write || !services.pause) return {kExitUsage, "", "ncw: --follow needs a terminal or a pipe\n"};
  if (services.writeErr) services.writeErr(err);
  if (!services.write(out)) return {exitStatus, "", ""};
  while (services.pause(kFollowLookMs)) {
    const shop::LogRead more = shop::ReadNewEntries(logs.sources, line.filter);
    std::string o, e;
    print(more, true, o, e);
    if (services.writeErr && !e.empty()) services.writeErr(e);
    if (!o.empty() && !services.write(o)) break;
  }
  return {exitStatus, "", ""};
}

// ---- status ----

std::string ProgressText(const shop::PortStatus& p) {
  if (p.program.empty() && p.done == 0 && p.total == 0) return "-";
  return std::to_string(p.done) + "/" + (p.total ? std::to_string(p.total) : std::string("?")) + " " + p.unit;
}

// The port's state as the reader sees it: a host gone or stopped is no longer busy.
std::string StateOf(const shop::HostStatus& h, const shop::PortStatus& p) {
  if (h.liveness == shop::Liveness::Live) return p.state;
  return std::string(shop::LivenessName(h.liveness));
}

Outcome HostStatuses(Dos& dos, bool asJson, const Services& services) {
  const int64_t now = services.epochNow ? services.epochNow() : 0;
  const shop::StatusRead r = shop::ReadHostStatuses(dos, now);
  if (!r.failure.Ok())
    return {kExitRefused, "", "ncw: the data directory: I/O ERROR # " + std::to_string(r.failure.Number()) + "\n"};
  std::string err;
  for (const auto& [file, why] : r.skipped) err += "ncw: " + file + ": " + why + "; skipped\n";
  for (const shop::HostStatus& h : r.hosts)
    if (h.clockAhead)
      err += "ncw: " + h.host + "'s record is " + std::to_string(h.time - now) +
             " seconds ahead of this clock: one of the clocks is off\n";
  auto age = [now](int64_t t) { return t ? json(now - t) : json(nullptr); };
  if (asJson) {
    json hosts = json::array();
    for (const shop::HostStatus& h : r.hosts) {
      json ports = json::array();
      for (const shop::PortStatus& p : h.ports)
        ports.push_back({{"port", p.port},
                         {"state", StateOf(h, p)},
                         {"record_state", p.state},
                         {"program", p.program.empty() ? json(nullptr) : json(p.program)},
                         {"unit", p.unit},
                         {"done", p.done},
                         {"total", p.total},
                         {"block", p.block.empty() ? json(nullptr) : json(p.block)},
                         {"held", p.held},
                         {"request", p.request},
                         {"request_age", age(p.requestTime)},
                         {"event", p.event},
                         {"event_time", p.eventTime ? json(p.eventTime) : json(nullptr)},
                         {"event_age", age(p.eventTime)},
                         {"error", p.error},
                         {"error_age", age(p.errorTime)}});
      hosts.push_back({{"host", h.host},
                       {"record", h.file},
                       {"pid", h.pid},
                       {"mode", h.mode},
                       {"liveness", std::string(shop::LivenessName(h.liveness))},
                       {"time", h.time},
                       {"age", now - h.time},
                       {"stale_after", h.staleAfter},
                       {"clock_ahead", h.clockAhead},
                       {"ports", ports}});
    }
    return {kExitOk, JsonText({{"now", now}, {"hosts", hosts}}), err};
  }
  if (r.hosts.empty()) return {kExitOk, "no torval host has a status record here\n", err};
  std::string out =
      "HOST          PORT  STATE      PROGRAM   PROGRESS              LAST EVENT                          AGE\n";
  for (const shop::HostStatus& h : r.hosts) {
    if (h.ports.empty())
      out += Pad(h.host, 12) + "     -  " +
             Pad(h.liveness == shop::Liveness::Live ? h.mode : std::string(shop::LivenessName(h.liveness)), 9) + "\n";
    for (const shop::PortStatus& p : h.ports)
      out += Pad(h.host, 12) + "  " + PadLeft(std::to_string(p.port), 4) + "  " + Pad(StateOf(h, p), 9) + "  " +
             Pad(p.program.empty() ? "-" : p.program, 8) + "  " + Pad(ProgressText(p), 20) + "  " +
             Pad(p.event.empty() ? "-" : p.event, 34) + "  " + (p.eventTime ? AgeText(now - p.eventTime) : "-") + "\n";
  }
  return {kExitOk, out, err};
}

// ---- programs ----

Outcome Programs(const ProgramStore& store, bool asJson) {
  const shop::ProgramList list = shop::ListPrograms(store);
  if (!list.failure.Ok())
    return {kExitRefused, "", "ncw: the directory: I/O ERROR # " + std::to_string(list.failure.Number()) + "\n"};
  if (asJson) {
    json programs = json::array();
    for (const shop::ProgramEntry& e : list.programs)
      programs.push_back({{"number", e.number},
                          {"record", RecordJson(e.record)},
                          {"bytes", e.bytes ? json(*e.bytes) : json(nullptr)},
                          {"versions", e.versions}});
    return {kExitOk, JsonText({{"programs", programs}}), ""};
  }
  std::string out = "NUMBER  NAME" + std::string(kNameLength - 4, ' ') + "  COUNT    BYTES  VERSIONS\n";
  for (const shop::ProgramEntry& e : list.programs)
    out += Pad(e.number, 6) + "  " + Pad(e.record ? e.record->name : "(no record)", kNameLength) + "  " +
           PadLeft(e.record ? std::to_string(e.record->count) : "-", 5) + "  " +
           PadLeft(e.bytes ? std::to_string(*e.bytes) : "-", 7) + "  " + PadLeft(std::to_string(e.versions), 8) + "\n";
  return {kExitOk, out, ""};
}

}  // namespace

Outcome RunNcw(const std::vector<std::string>& args, const OpenData& open) { return RunNcw(args, open, Services{}); }

Outcome RunNcw(const std::vector<std::string>& args, const OpenData& open, const Services& services) {
  Line line;
  if (std::optional<std::string> why = Parse(args, line)) return Usage(*why);
  if (line.help) return {kExitOk, std::string(kUsage), ""};
  if (line.version) return {kExitOk, std::string("ncw ") + SystemVersion() + "\n", ""};
  if (line.command.empty()) return Usage("no command given");
  if (line.logOptions && line.command != "log")
    return Usage("--port, --program, --host, --since, --until, --last, --text and --follow belong to log");
  if (line.command == "log") return Log(line, open, services);
  struct Arity {
    std::string_view command;
    size_t least, most;
  };
  constexpr Arity kCommands[] = {{"history", 1, 1}, {"show", 1, 1},   {"diff", 1, 3},
                                 {"restore", 2, 2}, {"status", 0, 0}, {"programs", 0, 0}};
  const Arity* arity = nullptr;
  for (const Arity& a : kCommands)
    if (a.command == line.command) arity = &a;
  if (!arity) return Usage("unknown command " + line.command);
  if (line.operands.size() < arity->least) return Usage(line.command + ": too few arguments");
  if (line.operands.size() > arity->most) return Usage(line.command + ": too many arguments");
  if (line.ignoreNumbering && line.command != "diff") return Usage("-n belongs to diff");

  Result<std::unique_ptr<Dos>> dos = open(line.dir.value_or(""));
  if (!dos.Ok() || !dos.value)
    return {kExitRefused, "",
            "ncw: " + (line.dir ? "'" + *line.dir + "'" : std::string("the current directory")) +
                " is no data directory\n"};
  const ProgramStore store{dos.value.get(), "", {"ncw", 0, ChangeKind::Restored, nullptr}};
  if (line.command == "status") return HostStatuses(*dos.value, line.json, services);
  if (line.command == "programs") return Programs(store, line.json);
  if (line.command == "history") {
    std::string number;
    if (auto f = shop::CheckNumber(line.operands[0], number)) return Refused(*f);
    return History(store, number, line.json);
  }
  if (line.command == "show") return Show(store, line.operands[0], line.json);
  if (line.command == "diff") return Diff(store, line);
  return Restore(store, line);
}

}  // namespace ncw::cli
