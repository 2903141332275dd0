/*
 * Turns the key=value text of a status record into a HostStatus and judges from its mode and age
 * whether the host is live, stale or stopped. ReadHostStatuses lists the records through
 * SharedDisk, hands each text to ParseStatusRecord with the same `now` and sorts the results by
 * host; a bad record goes to `skipped` without stopping the others. OnlyHost runs the same scan
 * and takes just the name.
 */
#include "shop/host_status.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>

#include "platform/shared_disk.h"

namespace ncw::shop {
namespace {

constexpr std::string_view kFormat = "torval-status 1";
constexpr std::string_view kPrefix = ".torval-";
constexpr std::string_view kSuffix = ".status";

// True only if the key exists and its whole value is a decimal integer that fits: "-5" passes, "",
// "+5", " 5" and "5s" do not.
bool Number(const std::map<std::string, std::string, std::less<>>& keys, const std::string& key, int64_t& value) {
  const auto it = keys.find(key);
  if (it == keys.end()) return false;
  const std::string& v = it->second;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  return ec == std::errc() && end == v.data() + v.size();
}

std::string Text(const std::map<std::string, std::string, std::less<>>& keys, const std::string& key) {
  const auto it = keys.find(key);
  return it == keys.end() ? std::string() : it->second;
}

}  // namespace

std::string_view LivenessName(Liveness l) {
  switch (l) {
    case Liveness::Live: return "live";
    case Liveness::Stale: return "stale";
    case Liveness::Stopped: return "stopped";
  }
  return "live";
}

ParsedStatus ParseStatusRecord(std::string_view text, int64_t now) {
  std::map<std::string, std::string, std::less<>> keys;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    const size_t eq = line.find('=');
    // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". emplace keeps the first
    // of repeated keys; a line without '=' is passed over.
    if (eq != std::string_view::npos) keys.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    at = end + 1;
  }
  if (Text(keys, "format") != kFormat)
    return {std::nullopt, "not a record of the format '" + std::string(kFormat) + "'"};
  HostStatus h;
  int64_t pid = 0, ports = 0;
  // The count bounds the port loop below, so it is checked before use; 0 is accepted and leaves
  // `ports` empty.
  if (!Number(keys, "time", h.time) || !Number(keys, "ports", ports) || ports < 0 || ports > 8)
    return {std::nullopt, "damaged: no time or number of ports"};
  std::ignore = Number(keys, "pid", pid);  // an unreadable id is shown as 0
  std::ignore = Number(keys, "started", h.started);
  std::ignore = Number(keys, "sequence", h.sequence);
  if (!Number(keys, "stale.after", h.staleAfter)) h.staleAfter = 90;
  h.pid = static_cast<long>(pid);
  h.host = Text(keys, "host");
  h.mode = Text(keys, "mode");
  // Any other mode stays Live however old the record is. With time 1000 and staleAfter 90, a
  // scanning host is live at 1090 and stale from 1091.
  if (h.mode == "stopped")
    h.liveness = Liveness::Stopped;
  else if ((h.mode == "scanning" || h.mode == "start menu") && now - h.time > h.staleAfter)
    h.liveness = Liveness::Stale;
  h.clockAhead = h.time - now > kClockSlack;
  for (int n = 1; n <= ports; ++n) {
    const std::string p = "port." + std::to_string(n) + ".";
    PortStatus s;
    s.port = n;
    s.state = Text(keys, p + "state");
    s.program = Text(keys, p + "program");
    s.unit = Text(keys, p + "unit");
    std::ignore = Number(keys, p + "done", s.done);  // a count that is not one is shown as 0
    std::ignore = Number(keys, p + "total", s.total);
    s.block = Text(keys, p + "block");
    std::ignore = Number(keys, p + "held", s.held);  // records before drip feeds had none: 0
    s.request = Text(keys, p + "request");
    std::ignore = Number(keys, p + "request.time", s.requestTime);
    s.event = Text(keys, p + "event");
    std::ignore = Number(keys, p + "event.time", s.eventTime);
    s.error = Text(keys, p + "error");
    std::ignore = Number(keys, p + "error.time", s.errorTime);
    h.ports.push_back(std::move(s));
  }
  return {std::move(h), ""};
}

StatusRead ReadHostStatuses(Dos& dos, int64_t now) {
  StatusRead out;
  SharedDisk disk(dos);
  std::vector<std::string> names;
  if (const Status s = disk.ListHidden("", kPrefix, names); !s.Ok()) {
    out.failure = s;
    return out;
  }
  for (const std::string& name : names) {
    // Prefix and suffix take 15 characters, so a name needs at least 16 to have a host part;
    // ".torval-.status" is dropped without an entry in `skipped`.
    if (!name.ends_with(kSuffix) || name.size() <= kPrefix.size() + kSuffix.size()) continue;
    std::string text;
    if (const Status s = disk.ReadHidden("", name, text); !s.Ok()) {
      out.skipped.emplace_back(name, "cannot be read: I/O ERROR # " + std::to_string(s.Number()));
      continue;
    }
    ParsedStatus p = ParseStatusRecord(text, now);
    if (!p.status) {
      out.skipped.emplace_back(name, p.why);
      continue;
    }
    p.status->file = name;
    out.hosts.push_back(std::move(*p.status));
  }
  std::sort(out.hosts.begin(), out.hosts.end(),
            [](const HostStatus& a, const HostStatus& b) { return a.host < b.host; });
  return out;
}

std::string OnlyHost(Dos& dos) {
  // `now` can be 0 because the host name does not depend on it; the liveness and clockAhead it
  // yields are thrown away.
  const StatusRead r = ReadHostStatuses(dos, 0);
  // One skipped record is enough for an empty answer, since it may belong to a second host. A
  // failed listing leaves `hosts` empty and ends the same way.
  return r.hosts.size() == 1 && r.skipped.empty() ? r.hosts[0].host : std::string();
}

}  // namespace ncw::shop
