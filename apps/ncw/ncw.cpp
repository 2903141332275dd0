#include "apps/ncw/ncw.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

#include "common/text.h"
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
    "\n"
    "  --json                  the answer of history, show and diff as JSON\n"
    "  -h, --help              this text\n"
    "\n"
    "Exit status: 0 done, 1 not found or bad input (nothing changed), 2 a bad command line.\n";

struct Line {
  std::optional<std::string> dir;
  std::string command;
  std::vector<std::string> operands;
  bool json = false;
  bool ignoreNumbering = false;
  bool help = false;
};

Outcome Usage(const std::string& why) { return {kExitUsage, "", "ncw: " + why + "\n" + std::string(kUsage)}; }

// The command line: options anywhere, -C before the command or after it.
std::optional<std::string> Parse(const std::vector<std::string>& args, Line& line) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      line.help = true;
    } else if (a == "-C" || a == "--dir") {
      if (i + 1 == args.size()) return a + " needs a directory";
      line.dir = args[++i];
    } else if (a.starts_with("--dir=")) {
      line.dir = a.substr(6);
    } else if (a == "--json") {
      line.json = true;
    } else if (a == "-n" || a == "--ignore-numbering") {
      line.ignoreNumbering = true;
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

Outcome Refused(const shop::Failure& f, std::string out = {}) {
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
  return {kExitRefused, std::move(out), "ncw: " + text + "\n"};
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

}  // namespace

Outcome RunNcw(const std::vector<std::string>& args, const OpenData& open) {
  Line line;
  if (std::optional<std::string> why = Parse(args, line)) return Usage(*why);
  if (line.help) return {kExitOk, std::string(kUsage), ""};
  if (line.command.empty()) return Usage("no command given");
  struct Arity {
    std::string_view command;
    size_t least, most;
  };
  constexpr Arity kCommands[] = {{"history", 1, 1}, {"show", 1, 1}, {"diff", 1, 3}, {"restore", 2, 2}};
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
