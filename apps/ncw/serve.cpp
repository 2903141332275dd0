/*
 * Serves the shop's data over HTTP: Serve reads the command line, settles the token, binds the
 * port and listens until a stop signal. Each connection runs in a thread counted by
 * ConnectionThreads, and each request first passes PreRoute, which answers refusals itself. The
 * handlers set up by Route mostly rebuild an ncw command line and hand RunNcw's JSON on, while the
 * machine list and the toolpath picture call the shop functions directly. Handlers run side by
 * side and share the Server object, whose methods are const and whose fields stay as constructed.
 * The data directory is opened anew for the requests that need it.
 */
#include "apps/ncw/serve.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "apps/ncw/page_files.h"
#include "platform/console.h"
#include "shop/toolpath.h"
#include "shop/versions.h"

namespace ncw::cli {

// Written to the output for --help and to the error output after a command line ParseServe
// refuses, so a change to the options there belongs here too.
constexpr std::string_view kServeUsage =
    "usage: ncw [-C DIR] serve [--listen ADDRESS] [--port N] [--token-file FILE] [--open]\n"
    "\n"
    "Serves the shop page and the JSON of status, log, history, diff and programs\n"
    "for the data directory DIR, read-only, over HTTP.\n"
    "\n"
    "  --listen ADDRESS   the address to listen on (127.0.0.1 without it)\n"
    "  --port N           the port (8080 without it; 0: any free one, told on the output)\n"
    "  --token-file FILE  asks every request for the token in FILE (without it, the\n"
    "                     systemd credential ncw-serve-token, when there is one)\n"
    "  --open             beyond the loopback address without a token: anyone who\n"
    "                     reaches the port reads the shop's programs and logs\n";

// Finds the first word that is neither an option nor the value of -C or --dir. With "-C serve log"
// the word serve is skipped as a directory and log decides, so the answer is false.
bool IsServeCommand(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-C" || args[i] == "--dir") {
      ++i;
      continue;
    }
    // This also covers --dir=DIR, which carries its value in the same argument.
    if (args[i].starts_with("-")) continue;
    return args[i] == "serve";
  }
  return false;
}

// Returns the reason for a refusal, or nothing when all arguments were taken. On a refusal o keeps
// what was read before it, and of a repeated option the last one counts. --help does not end the
// reading, so a wrong argument after it is still refused.
std::optional<std::string> ParseServe(const std::vector<std::string>& args, ServeOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves the loop's own i forward, so the value is not read again as an argument. An option
    // standing last has no value and is refused.
    auto value = [&](std::string& to) -> std::optional<std::string> {
      if (i + 1 == args.size()) return a + " needs a value";
      to = args[++i];
      return std::nullopt;
    };
    std::string port;
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "-C" || a == "--dir") {
      if (auto why = value(o.dir)) return why;
    } else if (a.starts_with("--dir=")) {
      o.dir = a.substr(6);
    } else if (a == "--listen") {
      if (auto why = value(o.listen)) return why;
    } else if (a == "--token-file") {
      if (auto why = value(o.tokenFile)) return why;
    } else if (a == "--open") {
      o.open = true;
    } else if (a == "--port") {
      if (auto why = value(port)) return why;
      // The length is tested before std::stoi runs, so a long row of digits cannot make it throw.
      // 70000 passes the length and digit tests and is refused by the last one.
      if (port.empty() || port.size() > 5 ||
          !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          std::stoi(port) > 65535)
        return "--port takes 0 to 65535";
      o.port = std::stoi(port);
    } else if (a != "serve") {
      // The word serve itself is passed over wherever it stands; other bare words end here.
      return "serve: unknown argument " + a;
    }
  }
  return std::nullopt;
}

// Goes by the text of the address alone, without looking a name up. Serve uses it to decide
// whether listening without a token needs --open.
bool IsLoopback(const std::string& address) {
  return address == "localhost" || address == "::1" || address.starts_with("127.");
}

bool SameToken(const std::string& given, const std::string& expected) {
  // Every byte of the longer one is looked at, whatever differs first.
  const size_t n = std::max(given.size(), expected.size());
  // Unequal lengths count as a difference from the start. Without that, a token followed by zero
  // bytes would equal the bare token, because the shorter one is padded with zeros below.
  unsigned char diff = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    diff |= static_cast<unsigned char>(a ^ b);
  }
  // An empty expected token matches nothing, not even an empty given one.
  return diff == 0 && !expected.empty();
}

// Returns the token, or "" in two cases that only why tells apart: why stays empty when no token
// is set up, and holds the reason when a file was named or found but gives none. Callers must look
// at why first, because an empty token means that everyone is admitted. A file named in the
// options goes before the credential.
std::string FindToken(const ServeOptions& options, const char* credentialsDir, std::string& why) {
  std::string file = options.tokenFile;
  if (file.empty() && credentialsDir && *credentialsDir) {
    file = std::string(credentialsDir) + "/ncw-serve-token";
    std::string probe;
    // The credential is optional, so failing to read it counts as having none, whereas a file
    // named by --token-file that cannot be read is an error below.
    if (!ReadSmallHostFile(file, 4096, probe).Ok()) return "";  // no such credential
  }
  if (file.empty()) return "";
  std::string bytes;
  if (Status err = ReadSmallHostFile(file, 4096, bytes); !err.Ok()) {
    why = file + ": cannot be read (error " + std::to_string(err.Number()) + ")";
    return "";
  }
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' ')) bytes.pop_back();
  // Line ends and spaces at the end are gone by now, so a file with only a newline is reported
  // here instead of passing for "no token wanted".
  if (bytes.empty()) why = file + " holds no token";
  return bytes;
}

namespace {

using nlohmann::json;

// Bytes that are not valid UTF-8 are replaced in the text; with the library's default handler dump
// would throw on them.
std::string JsonText(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n"; }

// Connections beyond this many at once get 503 for their requests.
constexpr int kBusyConnections = 192;
// No more threads than this at once: a connection beyond them waits.
constexpr int kMostThreads = 1024;
// Also the keep-alive time, so a client that goes quiet gives its thread back after about this
// long.
constexpr time_t kReadTimeoutSeconds = 3;
constexpr time_t kWriteTimeoutSeconds = 5;
// The first is used when a request to the log gives no "last"; larger wishes are cut down to the
// second without an error.
constexpr size_t kLogEntriesDefault = 200, kLogEntriesMost = 5000;

// Set by ConnectionThreads in the thread about to serve a connection and read by PreRoute in that
// same thread, which is how the verdict reaches the requests without a lock.
thread_local bool connectionOverloaded = false;

// Every connection in a thread of its own, so that slow and idle clients
// never hold up the others; past kBusyConnections they are told to come back.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  // Counts the connection before its thread starts and fixes its verdict at that moment: the 192nd
  // at once is served, the 193rd is marked busy and stays so even if others end meanwhile. At
  // kMostThreads the caller itself waits here, which holds back further connections.
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return active_ < kMostThreads; });
    ++active_;
    const bool busy = active_ > kBusyConnections;
    // Must come before serve can run in this thread: Done locks the same mutex and would wait for
    // itself.
    lock.unlock();
    auto serve = [this, busy](const std::function<void()>& connection) {
      connectionOverloaded = busy;
      connection();  // answers and closes it
      Done();
    };
    try {
      // fn is copied into the thread, so it is still whole for the fallback below when no thread
      // could be started.
      std::thread(serve, fn).detach();
    } catch (const std::system_error&) {
      serve(fn);  // no thread to be had: served here, the next connection waiting meanwhile
    }
  }
  // The threads are detached and still use this object through Done, so it may go only after the
  // count has come down to 0.
  void shutdown() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return active_ == 0; });
  }

 private:
  void Done() {
    std::lock_guard lock(mutex_);
    --active_;
    // Notified with the mutex still held, so that shutdown cannot return, and the queue be
    // destroyed, while this thread is still using changed_. Both enqueue and shutdown wait on it,
    // with different conditions, hence all are woken.
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  int active_ = 0;
};

// Holds what the handlers share. Route stores this in them, so the object must stay in place until
// listening has ended.
class Server {
 public:
  Server(ServeOptions options, std::string token, OpenData open, Services services)
      : options_(std::move(options)),
        token_(std::move(token)),
        open_(std::move(open)),
        services_(std::move(services)) {}

  void Route(httplib::Server& svr);

 private:
  // Puts -C DIR in front of a subcommand's arguments, so that RunNcw reads the same directory
  // Serve was started with. Without a directory nothing is added, and RunNcw uses the current one.
  std::vector<std::string> Args(std::initializer_list<std::string> rest) const {
    std::vector<std::string> args;
    if (!options_.dir.empty()) args = {"-C", options_.dir};
    args.insert(args.end(), rest);
    return args;
  }
  void Json(httplib::Response& res, const std::vector<std::string>& args) const;
  bool Admitted(const httplib::Request& req, httplib::Response& res) const;
  void Log(const httplib::Request& req, httplib::Response& res) const;
  void Toolpath(const httplib::Request& req, httplib::Response& res) const;
  void Machines(httplib::Response& res) const;
  bool PreRoute(const httplib::Request& req, httplib::Response& res) const;

  ServeOptions options_;
  // Empty switches the token check off; Serve lets that happen only for a loopback address or with
  // --open.
  std::string token_;
  OpenData open_;
  Services services_;
};

// Each refusal made here has the same JSON shape, an object with the one key "error", whatever
// type the answer would otherwise have had.
void Error(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(JsonText(json{{"error", why}}), "application/json");
}

// A program number of a path: refused as the command line refuses it.
bool Number(httplib::Response& res, const std::string& typed, std::string& number) {
  // On success number holds what CheckNumber put there, and callers pass that on rather than the
  // typed text. On a refusal the answer is already written and the caller just returns.
  if (auto f = shop::CheckNumber(typed, number)) {
    const bool outside = f->why == shop::Refusal::OutsideData;
    Error(res, outside ? 403 : 400,
          outside ? "a path outside the data directory" : "'" + typed + "' is not a program number");
    return false;
  }
  return true;
}

// At most nine digits, so that std::stoi and std::stoul cannot overflow: 999999999 still fits a
// 32-bit int. An empty text is refused, so callers test for a missing parameter first.
bool Digits(const std::string& s) {
  return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Runs a subcommand and passes its output on as it is. kExitBroken counts as success because the
// rest of the log was read. Otherwise the first line of the error text, without its "ncw: ",
// becomes the JSON error: 400 for a usage error, 404 for a refusal.
void Server::Json(httplib::Response& res, const std::vector<std::string>& args) const {
  const Outcome o = RunNcw(args, open_, services_);
  if (o.exitStatus == kExitOk || o.exitStatus == kExitBroken) {
    res.set_content(o.out, "application/json");
    return;
  }
  std::string why = o.err;
  if (why.starts_with("ncw: ")) why.erase(0, 5);
  if (const size_t nl = why.find('\n'); nl != std::string::npos) why.resize(nl);
  Error(res, o.exitStatus == kExitUsage ? 400 : 404, why);
}

// The token as a bearer header or the cookie set from a one-time link.
bool Server::Admitted(const httplib::Request& req, httplib::Response& res) const {
  // No token set up: everyone is admitted.
  if (token_.empty()) return true;
  const std::string auth = req.get_header_value("Authorization");
  if (auth.starts_with("Bearer ") && SameToken(auth.substr(7), token_)) return true;
  const std::string cookies = req.get_header_value("Cookie");
  // Cuts the header at each semicolon and drops the leading spaces: "a=1; ncw_token=abc" gives
  // "a=1" and "ncw_token=abc". The search goes on after a cookie that does not match, so a stale
  // one does not hide a good one.
  for (size_t at = 0; at < cookies.size();) {
    size_t end = cookies.find(';', at);
    if (end == std::string::npos) end = cookies.size();
    std::string one = cookies.substr(at, end - at);
    one.erase(0, one.find_first_not_of(' '));
    if (one.starts_with("ncw_token=") && SameToken(one.substr(10), token_)) return true;
    at = end + 1;
  }
  if (req.has_param("token") && SameToken(req.get_param_value("token"), token_)) {
    // The token leaves the address at once: the cookie carries it from here on.
    res.set_header("Set-Cookie", "ncw_token=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_redirect(req.path, 303);
    // False although the token was right: the redirect is the whole answer, and PreRoute must not
    // let the request go on to a handler. The browser then comes back with the cookie.
    return false;
  }
  res.set_header("WWW-Authenticate", "Bearer");
  Error(res, 401, "this server asks for its access token");
  return false;
}

// Turns the query into the options of the log subcommand; an empty or missing parameter adds no
// option, and the values are left for RunNcw to judge.
void Server::Log(const httplib::Request& req, httplib::Response& res) const {
  std::vector<std::string> args = Args({"log", "--json"});
  for (const char* key : {"host", "port", "program", "since", "until", "text"}) {
    const std::string value = req.get_param_value(key);
    if (!value.empty()) {
      args.push_back(std::string("--") + key);
      args.push_back(value);
    }
  }
  size_t last = kLogEntriesDefault;
  const std::string typed = req.get_param_value("last");
  if (!typed.empty()) {
    if (!Digits(typed) || std::stoul(typed) == 0) return Error(res, 400, "last takes a number of entries from 1");
    // Digits has kept the number small enough for stoul. 6000 becomes 5000, while 0 was refused
    // above.
    last = std::min<size_t>(std::stoul(typed), kLogEntriesMost);
  }
  // Always given, so that a request without "last" does not fetch the whole log.
  args.push_back("--last");
  args.push_back(std::to_string(last));
  Json(res, args);
}

void Server::Machines(httplib::Response& res) const {
  Result<std::unique_ptr<Dos>> dos = open_(options_.dir);
  if (!dos.Ok() || !dos.value) return Error(res, 404, "the data directory cannot be opened");
  json names = json::array();
  for (const std::string& name : shop::MachineNames(*dos.value)) names.push_back(name);
  res.set_content(JsonText(json{{"machines", names}}), "application/json");
}

// A version of 0 is told as null, and so is a side without a fault; the keys themselves are always
// there.
json SideJson(const shop::ToolpathSide& side) {
  json fault = nullptr;
  if (side.fault)
    fault = {{"line", side.fault->line}, {"block", side.fault->block}, {"messages", side.fault->messages}};
  return {{"version", side.version ? json(side.version) : json(nullptr)},
          {"completed", side.completed},
          {"too_large", side.tooLarge},
          {"fault", fault}};
}

// Writes the high half of each byte first: 255, 128, 0 gives "#ff8000".
std::string Hex(const Rgb& c) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string s = "#";
  for (const uint8_t v : {c.r, c.g, c.b}) {
    s += kDigits[v >> 4];
    s += kDigits[v & 15];
  }
  return s;
}

// The picture; what became of each side (its first fault) in the header
// X-Toolpath as JSON, so that one request brings both.
void Server::Toolpath(const httplib::Request& req, httplib::Response& res) const {
  std::string number;
  if (!Number(res, req.get_param_value("program"), number)) return;
  shop::ToolpathRequest t;
  t.number = number;
  t.machine = req.get_param_value("machine");
  const std::pair<const char*, int*> numbers[] = {{"version", &t.version},
                                                  {"over", &t.overVersion},
                                                  {"plane", &t.plane}};
  // A missing parameter leaves the default of ToolpathRequest; one that is not up to nine digits
  // ends the request with 400 before the directory is opened.
  for (const auto& [key, to] : numbers) {
    const std::string v = req.get_param_value(key);
    if (v.empty()) continue;
    if (!Digits(v)) return Error(res, 400, std::string(key) + " takes a whole number");
    *to = std::stoi(v);
  }
  Result<std::unique_ptr<Dos>> dos = open_(options_.dir);
  if (!dos.Ok() || !dos.value) return Error(res, 404, "the data directory cannot be opened");
  // The store holds a bare pointer into dos, which therefore has to live until the drawing is
  // done.
  const ProgramStore store{dos.value.get(), "", {"ncw", 0, ChangeKind::Restored, nullptr}};
  const shop::ToolpathResult r = shop::DrawToolpath(*dos.value, store, t);
  // Tested before the failure: an unknown machine is a fault of the request (400), whereas a disk
  // error is the server's (500) and other failures count as not found (404).
  if (!r.noMachine.empty()) return Error(res, 400, r.noMachine);
  if (r.failure) {
    return Error(res, r.failure->why == shop::Refusal::DiskError ? 500 : 404, RefusalText(*r.failure));
  }
  json sides = json::array();
  for (const shop::ToolpathSide& side : r.sides) sides.push_back(SideJson(side));
  const json colours = {Hex(shop::kFirstColour), Hex(shop::kOverColour)};
  // A header must stay on one line of plain ASCII, hence no indentation (-1) and non-ASCII
  // characters escaped (true), unlike the bodies made by JsonText.
  res.set_header("X-Toolpath",
                 json{{"sides", sides}, {"colours", colours}}.dump(-1, ' ', true, json::error_handler_t::replace));
  res.set_content(r.png, "image/png");
}

// Returns true when the answer is already complete and no handler may run. The order matters:
// method, load and path are judged before the token, so a busy server spends no work on the rest.
bool Server::PreRoute(const httplib::Request& req, httplib::Response& res) const {
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    Error(res, 405, "only GET and HEAD are served: nothing here changes the disk");
    return true;
  }
  // The connection was accepted only to be told this; asking for it to be closed frees its place
  // in the count sooner.
  if (connectionOverloaded) {
    res.set_header("Retry-After", "2");
    res.set_header("Connection", "close");
    Error(res, 503, "too many connections at once; try again");
    return true;
  }
  if (req.path.find("..") != std::string::npos || req.path.find('\\') != std::string::npos ||
      req.path.find('\0') != std::string::npos) {
    Error(res, 403, "a path outside the data directory");
    return true;
  }
  return !Admitted(req, res);
}

// Registers the handlers. Those for history, diff and text take the rest of the path as the
// program number, and Number judges it before anything is run.
void Server::Route(httplib::Server& svr) {
  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return PreRoute(req, res) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
  });
  // f refers to the element in PageFiles(), not to a loop copy, so the handlers may keep the
  // reference as long as that list lives.
  for (const PageFile& f : PageFiles())
    svr.Get(f.path,
            [&f](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(f.body), f.type); });
  svr.Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
    Json(res, Args({"status", "--json"}));
  });
  svr.Get("/api/programs", [this](const httplib::Request&, httplib::Response& res) {
    Json(res, Args({"programs", "--json"}));
  });
  svr.Get("/api/log", [this](const httplib::Request& req, httplib::Response& res) { Log(req, res); });
  svr.Get("/api/machines", [this](const httplib::Request&, httplib::Response& res) { Machines(res); });
  svr.Get(R"(/api/history/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string number;
    if (Number(res, req.matches[1], number)) Json(res, Args({"history", "--json", number}));
  });
  // The versions go on as bare arguments: from=3 and to=5 give "3 5", from=3 with to=0 or without
  // to gives "3", and neither gives no version at all.
  svr.Get(R"(/api/diff/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string number;
    if (!Number(res, req.matches[1], number)) return;
    const std::string from = req.get_param_value("from"), to = req.get_param_value("to");
    if ((!from.empty() && !Digits(from)) || (!to.empty() && !Digits(to)))
      return Error(res, 400, "from and to take version numbers (0: as it stands)");
    if (!to.empty() && from.empty()) return Error(res, 400, "to needs from");
    std::vector<std::string> args = Args({"diff", "--json", number});
    // 0 names the program as it stands, as the command line's leaving V2 out does.
    if (!from.empty() && from != "0") args.push_back(from);
    if (!to.empty() && to != "0") {
      // Dropping the 0 here would leave to as the only version and turn the comparison round, so
      // the request is refused instead.
      if (from == "0") return Error(res, 400, "from 0 (as it stands) goes last: give it as to");
      args.push_back(to);
    }
    if (req.get_param_value("ignore_numbering") == "1") args.push_back("-n");
    Json(res, args);
  });
  // Hands out the program's own text through the show subcommand, not JSON. A version is asked for
  // as NUMBER@VERSION; none, or 0, means the program as it stands. Only kExitOk counts as success
  // here.
  svr.Get(R"(/api/text/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string number;
    if (!Number(res, req.matches[1], number)) return;
    const std::string version = req.get_param_value("version");
    if (!version.empty() && !Digits(version)) return Error(res, 400, "version takes a version number");
    const bool current = version.empty() || version == "0";
    const Outcome o = RunNcw(Args({"show", current ? number : number + "@" + version}), open_, services_);
    if (o.exitStatus != kExitOk) return Error(res, 404, o.err.substr(o.err.starts_with("ncw: ") ? 5 : 0));
    // For number 1234 and version 3 the file is named PROG1234@3, without a version PROG1234.
    res.set_header("Content-Disposition",
                   "attachment; filename=\"PROG" + number + (current ? "" : "@" + version) + "\"");
    res.set_content(o.out, "application/octet-stream");
  });
  svr.Get("/api/toolpath.png", [this](const httplib::Request& req, httplib::Response& res) { Toolpath(req, res); });
}

}  // namespace

int Serve(const std::vector<std::string>& args, const OpenData& open, const Services& services) {
  ServeOptions options;
  auto say = [&](const std::string& text) {
    if (services.writeErr) services.writeErr(text);
  };
  if (auto why = ParseServe(args, options)) {
    say("ncw: " + *why + "\n" + std::string(kServeUsage));
    return kExitUsage;
  }
  if (options.help) {
    if (services.write) services.write(kServeUsage);
    return kExitOk;
  }
  // Opened here so that a wrong directory is told at the start and not first by a failing request;
  // the handlers open it again for themselves.
  Result<std::unique_ptr<Dos>> dos = open(options.dir);
  if (!dos.Ok() || !dos.value) {
    say("ncw: " + (options.dir.empty() ? std::string("the current directory") : "'" + options.dir + "'") +
        " is no data directory\n");
    return kExitRefused;
  }
  std::string why;
  const std::string token = FindToken(options, std::getenv("CREDENTIALS_DIRECTORY"), why);
  if (!why.empty()) {
    say("ncw: serve: " + why + "\n");
    return kExitRefused;
  }
  // Beyond the loopback address, serving without a token must be asked for. This comes before any
  // port is bound, so a refused start never listens.
  if (!IsLoopback(options.listen) && token.empty() && !options.open) {
    say("ncw: serve: listening on " + options.listen +
        " lets others in: give --token-file FILE (or the credential ncw-serve-token), or --open to serve "
        "anyone who reaches the port\n");
    return kExitUsage;
  }
  BlockStopSignals();  // before any thread starts, so that only the waiter below takes them
  httplib::Server svr;
  // The library takes over the queue and deletes it after its shutdown.
  svr.new_task_queue = [] { return new ConnectionThreads; };
  svr.set_read_timeout(kReadTimeoutSeconds, 0);
  svr.set_write_timeout(kWriteTimeoutSeconds, 0);
  svr.set_keep_alive_timeout(kReadTimeoutSeconds);
  svr.set_payload_max_length(64 * 1024);
  svr.set_default_headers({{"Cache-Control", "no-store"},
                           {"X-Content-Type-Options", "nosniff"},
                           {"X-Frame-Options", "DENY"},
                           {"Referrer-Policy", "no-referrer"},
                           {"Content-Security-Policy",
                            "default-src 'self'; img-src 'self' blob:; style-src 'self'; script-src 'self'; "
                            "connect-src 'self'; frame-ancestors 'none'"}});
  Server server(options, token, open, services);
  server.Route(svr);
  // Called from the connections' threads, so services.writeErr has to bear calls from several at
  // once. say is a local of this function and outlives the listening.
  svr.set_logger([&say](const httplib::Request& req, const httplib::Response& res) {
    // The path only: a query may carry the one-time token.
    say(req.method + " " + req.path + " " + std::to_string(res.status) + "\n");
  });
  int port = options.port;
  // Both ways of binding report failure as port 0 below. With --port 0 the system picks the port,
  // and port then holds the one really bound.
  if (port == 0) {
    port = svr.bind_to_any_port(options.listen);
    if (port < 0) port = 0;
  } else if (!svr.bind_to_port(options.listen, port)) {
    port = 0;
  }
  if (port == 0) {
    say("ncw: serve: cannot listen on " + options.listen + " port " + std::to_string(options.port) + "\n");
    return kExitRefused;
  }
  const std::string host = options.listen.find(':') != std::string::npos ? "[" + options.listen + "]" : options.listen;
  const std::string where = "ncw serve: http://" + host + ":" + std::to_string(port) + "/" +
                            (token.empty() ? "" : " (asks for the token)") + "\n";
  if (services.write) services.write(where);
  std::atomic<bool> stopping = false;
  // Waits for the stop signal in a thread of its own, because listen_after_bind keeps this one.
  // stopping is set before stop(), so that once listening ends through it the check below sees it
  // and sends no second signal.
  std::thread waiter([&] {
    WaitForStopSignal();
    stopping = true;
    svr.stop();
  });
  const bool ran = svr.listen_after_bind();
  if (!stopping) SendStopSignal();  // it ended by itself: the waiter is woken to end too
  // Needed on every way out: the thread uses svr and stopping by reference, and destroying a
  // std::thread not yet joined ends the program.
  waiter.join();
  return ran || stopping ? kExitOk : kExitRefused;
}

}  // namespace ncw::cli
