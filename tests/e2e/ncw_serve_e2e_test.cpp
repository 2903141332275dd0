// ncw serve: bad requests each answered with their status while the server
// goes on serving; the access token; and the page in Debian's Chromium over
// real torval hosts on portsim: a transfer progressing in the Machines view,
// the Log view filtered, a machine's replacement of a program as a diff in
// the Programs view and its two versions laid over each other in the
// Toolpaths view. Each view's screenshot is kept in build/screenshots/.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "browser.h"
#include "shell.h"
#include "support/rig.h"
#include "support/tmux.h"
#include "torval_run.h"

namespace ncw::test {
namespace {

// A data directory of the sample disk's programs and machine files.
void SampleDisk(const fs::path& dir) {
  // NCW_SOURCE_DIR is joined to the path when the test is compiled, so the working directory does
  // not matter. The files are copied because the tests write into their data directory. copy_file
  // throws when the target exists, so the directory must not hold these names yet.
  const fs::path sample = fs::path(NCW_SOURCE_DIR) / "sample/disk";
  for (const char* name : {"CONTENTS", "PROG0003", "PROG0012", "MDF-VMC1", "MDF-LTH1"})
    fs::copy_file(sample / name, dir / name);
}

// One server process takes the whole load in order: the table of single requests, a client that
// stalls, then 300 open connections. The plain request at the end shows that none of it brought
// the server down.
TEST(NcwServe, BadRequestsGetTheirStatusAndTheServerGoesOnServing) {
  TempDir disk;
  SampleDisk(disk.path());
  NcwServer server;
  ASSERT_TRUE(server.Start(disk.path())) << server.err;
  const int port = server.port;
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // Each request is get + path + tail. Both are std::string so that the literals beside them
  // concatenate. The tail asks for the connection to be closed, so a finished case does not keep
  // one occupied.
  const std::string get = "GET ", tail = " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  // The statuses separate refusals that look alike. A path that climbs out or carries an encoded
  // slash (%2F) gets 403, while /etc/passwd as a plain address is just an unknown page, 404. 0999
  // is a well-formed number with no program, 404, but 12ab is no number at all, 400. Twenty
  // thousand characters give 414 in the request line and 400 in a header.
  const std::vector<Case> cases = {
      {"the page", get + "/" + tail, 200},
      {"a HEAD", "HEAD /api/status" + tail, 200},
      {"a POST", "POST /api/status HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", 405},
      {"a DELETE", "DELETE /api/history/0012" + tail, 405},
      {"a PUT of a program", "PUT /api/text/0012 HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", 405},
      {"a path out of the data directory", get + "/api/history/..%2F..%2Fetc%2Fpasswd" + tail, 403},
      {"dot-dot in the path", get + "/../../etc/passwd" + tail, 403},
      {"a program that is a path", get + "/api/text/%2Fetc%2Fpasswd" + tail, 403},
      {"not a program number", get + "/api/history/12ab" + tail, 400},
      {"no such program", get + "/api/history/0999" + tail, 404},
      {"no such version", get + "/api/diff/0012?from=7" + tail, 404},
      {"a bad version", get + "/api/diff/0012?from=x" + tail, 400},
      {"no such page", get + "/etc/passwd" + tail, 404},
      {"no such machine", get + "/api/toolpath.png?program=12&machine=NONE" + tail, 400},
      {"an overlong request line", get + "/" + std::string(20000, 'a') + tail, 414},
      {"a malformed request line", "GARBAGE\r\n\r\n", 400},
      {"an overlong header", get + "/ HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n", 400},
      {"a bad log filter", get + "/api/log?port=9" + tail, 400},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a wrong status. As they share the
  // server, a request that killed it would show up in the cases after it too.
  for (const Case& c : cases) {
    const std::string answer = RawRequest(port, c.request);
    // The answer is cut to 400 characters so that a whole page does not flood the failure message.
    EXPECT_EQ(StatusOf(answer), c.status) << c.what << ":\n" << answer.substr(0, 400);
  }
  // A client that stops in the middle of its headers is answered once the
  // read times out; meanwhile the others are served.
  const int slow = Connect(port);
  ASSERT_GE(slow, 0);
  // The blank line that ends the headers is left out, so the server has to keep waiting for the
  // rest of this request.
  const std::string half = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  ASSERT_EQ(write(slow, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  // Asked while the slow socket is still open. A server that handled one connection at a time
  // would be stuck on the half request here.
  EXPECT_EQ(StatusOf(Get(port, "/api/status")), 200) << "served beside the slow client";
  // The wait given here has to be longer than the server's own read timeout, or the 400 would not
  // have arrived yet.
  const std::string slowAnswer = ReadAnswer(slow, 15000);
  close(slow);
  EXPECT_EQ(StatusOf(slowAnswer), 400) << slowAnswer;

  // Hundreds of connections at once, each kept open after its answer: the
  // first are answered, those past the limit told to come back (503), and
  // every one gets a status.
  std::vector<int> many;
  int ok = 0, busy = 0, other = 0;
  // There is no Connection: close here. HTTP/1.1 keeps a connection open by default, so every
  // answered client goes on holding its place.
  const std::string ask = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // The clients come one after another, each reading its answer before the next connects, but no
  // descriptor is closed inside the loop. The open connections therefore add up until the limit is
  // reached.
  for (int i = 0; i < 300; ++i) {
    const int fd = Connect(port);
    ASSERT_GE(fd, 0) << i;
    many.push_back(fd);
    ASSERT_EQ(write(fd, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
    // The conditional yields the counter itself, not a copy, so the single increment lands on ok,
    // busy or other. Whatever is neither 200 nor 503 counts as other.
    const int status = StatusOf(ReadAnswer(fd, 10000));
    (status == 200 ? ok : status == 503 ? busy : other)++;
  }
  // Closing has to wait until all the answers are counted. Closed inside the loop, the connections
  // would free their places and the limit would not be met.
  for (int fd : many) close(fd);
  // The bounds leave the exact limit open: more than half of the 300 must be served and at least
  // one turned away, so the limit can be tuned between those without touching the test.
  EXPECT_GT(ok, 150);
  EXPECT_GT(busy, 0);
  EXPECT_EQ(other, 0) << ok << " answered, " << busy << " told to come back";

  // And after all of it, still serving.
  const std::string after = Get(port, "/api/programs");
  EXPECT_EQ(StatusOf(after), 200);
  // Looking for a program's name in the body rules out a 200 with an empty list.
  EXPECT_NE(after.find("FLANGE OP 10"), std::string::npos) << after;
  EXPECT_EQ(server.Stop(), 0) << server.err;
  EXPECT_EQ(server.err.find("token"), std::string::npos);
}

// The order follows a user's way in: refused without the token or with a wrong one, let in with
// the bearer header, then the link that trades the token for a cookie, and the cookie used alone.
// The server's error output is searched last, after all of these requests have been made.
TEST(NcwServe, TheTokenAsABearerOrACookieFromAOneTimeLink) {
  TempDir disk, secret;
  SampleDisk(disk.path());
  const std::string token = "s3cr3t-token-0123456789";
  // The file ends in a newline but the requests send the token without it, so the server must drop
  // the line end when it reads the file. The token lies in a directory of its own, outside the
  // data directory being served.
  WriteHostFile(secret / "token", token + "\n");
  NcwServer server;
  ASSERT_TRUE(server.Start(disk.path(), {"--token-file", (secret / "token").string()})) << server.err;
  EXPECT_EQ(StatusOf(Get(server.port, "/api/status")), 401);
  EXPECT_EQ(StatusOf(Get(server.port, "/api/status", "Authorization: Bearer wrong\r\n")), 401);
  EXPECT_EQ(StatusOf(Get(server.port, "/api/status", "Authorization: Bearer " + token + "\r\n")), 200);
  const std::string link = Get(server.port, "/?token=" + token);
  EXPECT_EQ(StatusOf(link), 303) << link;
  // The whole attribute string is compared. HttpOnly keeps the cookie from the page's scripts, and
  // SameSite=Strict keeps the browser from sending it with requests that other sites start.
  EXPECT_NE(link.find("Set-Cookie: ncw_token=" + token + "; Path=/; HttpOnly; SameSite=Strict"), std::string::npos)
      << link;
  // The line end directly after the slash is part of the check: a redirect to /?token=... would
  // not match.
  EXPECT_NE(link.find("Location: /\r\n"), std::string::npos) << "the token leaves the address: " << link;
  // Another cookie stands in front, so the server has to pick its own out of the list and not just
  // take the first.
  EXPECT_EQ(StatusOf(Get(server.port, "/api/programs", "Cookie: a=b; ncw_token=" + token + "\r\n")), 200);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.err.find(token), std::string::npos) << "never logged: " << server.err;

  // Beyond the loopback address without a token it does not start.
  std::string out;
  // Port 0 lets the system choose a free port, so a port already in use cannot be the reason for
  // the failure.
  const int status =
      RunShell("'" NCW_BIN_DIR "/ncw' -C '" + disk.path().string() + "' serve --listen 0.0.0.0 --port 0 </dev/null",
               out);
  // Status 2 is also what ncw gives for a wrong command line, such as an unknown option. The
  // message must name the option that would allow this address.
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("--token-file"), std::string::npos) << out;
}

// A log of two hosts written as torval writes a shared one.
constexpr const char* kSharedLog =
    "[MILL-A] Port 1:Request for file 0012         01-03-2027  08:00:00\r\n"
    "[MILL-A] Port 1:Program 0012 transmitted      01-03-2027  08:00:09\r\n"
    "[MILL-B] Port 2:Request for directory         01-03-2027  08:01:00\r\n"
    "[MILL-B] Port 2:External device won't accept data   01-03-2027  08:01:30\r\n"
    "[MILL-A] Port 3:Program 0003 received         01-03-2027  08:02:00\r\n";

TEST(NcwServeBrowser, TheLogViewFilters) {
  REQUIRE_PROGRAM("chromium", "chromium");
  TempDir disk;
  SampleDisk(disk.path());
  WriteHostFile(disk / "DNCDATA", "COM1:9600\r\nP\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n");
  WriteHostFile(disk / "ACTIVITY", kSharedLog);
  NcwServer server;
  ASSERT_TRUE(server.Start(disk.path())) << server.err;
  Browser b;
  ASSERT_TRUE(b.Start());
  b.Navigate(server.Url("/#log"));
  // This is a piece of JavaScript kept as a string. The checks append .length or [0].textContent
  // and evaluate the result in the page.
  const std::string rows = "document.querySelectorAll('#log-table tbody tr')";
  // Five is the number of lines in kSharedLog, one table row each.
  ASSERT_TRUE(b.WaitFor(rows + ".length === 5", 10000)) << b.Eval(rows + ".length");
  // Newest first.
  EXPECT_NE(b.Eval(rows + "[0].textContent").get<std::string>().find("Program 0003 received"), std::string::npos);
  // The host and the text filter together.
  b.Eval(R"(document.querySelector('#log-filter [name=host]').value = 'mill-a';
            document.querySelector('#log-filter [name=text]').value = 'TRANSMITTED';
            document.querySelector('#log-filter button').click())");
  // Both filters were typed in the other case, mill-a for MILL-A and TRANSMITTED for transmitted,
  // so matching must ignore case. Of MILL-A's three lines only the one of 08:00:09 remains.
  ASSERT_TRUE(b.WaitFor(rows + ".length === 1", 10000)) << b.Eval(rows + ".length");
  const std::string only = b.Eval(rows + "[0].textContent").get<std::string>();
  EXPECT_NE(only.find("MILL-A"), std::string::npos) << only;
  EXPECT_NE(only.find("Program 0012 transmitted"), std::string::npos) << only;
  EXPECT_TRUE(b.Screenshot(ScreenshotPath("serve-log.png")));
  // A port and a time.
  b.Eval(R"(document.querySelector('#log-filter [name=host]').value = '';
            document.querySelector('#log-filter [name=text]').value = '';
            document.querySelector('#log-filter [name=port]').value = '2';
            document.querySelector('#log-filter [name=since]').value = '2027-01-03 08:01:10';
            document.querySelector('#log-filter button').click())");
  // Port 2 has lines at 08:01:00 and 08:01:30, and the time 08:01:10 leaves the second. The row
  // count is already 1 from the filter before, so the text must be part of the condition or the
  // old row would satisfy it at once. The log writes month-day-year where the filter takes
  // year-month-day.
  ASSERT_TRUE(b.WaitFor(rows + ".length === 1 && " + rows + "[0].textContent.includes(\"won't accept\")", 10000))
      << b.Eval("document.querySelector('#log-table').textContent");
}

// Port 1 at 2400 baud: slow enough that a program of some kilobytes takes
// seconds to go, and the page shows it getting on.
constexpr const char* kSlowDncData = "COM1:2400\r\nP\r\nACTIVITY\r\n2400\r\n0\r\n\r\n\r\n\r\n";

TEST(NcwServeBrowser, TheMachinesViewShowsATransferProgressingWithoutAReload) {
  REQUIRE_PROGRAM("chromium", "chromium");
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.env = {"NCW_HOST_NAME=MILL-A"};
  run.Start(kSlowDncData, {"CONTENTS", "MDF-VMC1"});
  if (HasFatalFailure()) return;
  std::string program = "\": 0077 (LONG)\"\r\n";
  // The 400 blocks make a file of about 8 kilobytes. At 2400 baud and some ten bits a character
  // that is around half a minute of sending, which leaves time for two progress readings and the
  // tablet's page.
  for (int n = 1; n <= 400; ++n)
    program += "\"N" + std::to_string(n) + " G01 X" + std::to_string(n % 17) + ". Y1.\"\r\n";
  WriteHostFile(run.disk / "PROG0077", program);
  NcwServer server;
  ASSERT_TRUE(server.Start(run.disk.path())) << server.err;
  Browser b;
  ASSERT_TRUE(b.Start());
  b.Navigate(server.Url("/#machines"));
  // The 1 is quoted because a CSS attribute value may go without quotes only if it is an
  // identifier, and an identifier cannot begin with a digit. MILL-A needs none.
  const std::string port = "document.querySelector('[data-host=MILL-A] [data-port=\"1\"]')";
  ASSERT_TRUE(b.WaitFor(port, 10000)) << b.Eval("document.body.innerText");
  // The page is loaded once; from here on it only polls.
  b.Eval("window.loadedOnce = true");
  // A host gone long ago comes in beside it while the page is open.
  WriteHostFile(run.disk / ".torval-LATHE-9.status",
                "format=torval-status 1\nhost=LATHE-9\npid=1\nstarted=1798963200\nstarted.text=-\n"
                "time=1798963200\ntime.text=-\nsequence=1\nstale.after=90\nmode=scanning\nports=1\n"
                "port.1.state=idle\nport.1.program=\nport.1.unit=bytes\nport.1.done=0\nport.1.total=0\n"
                "port.1.block=\nport.1.held=0\nport.1.request=\nport.1.request.time=0\nport.1.event=\n"
                "port.1.event.time=0\nport.1.error=\nport.1.error.time=0\n");
  // Until the host appears querySelector gives null, and the ?. turns that into undefined instead
  // of an exception, so the condition is simply not met yet.
  EXPECT_TRUE(b.WaitFor("document.querySelector('[data-host=LATHE-9]')?.classList.contains('stale')", 5000));
  run.Machines("1 T0077\n");
  const std::string state = port + ".querySelector('.state').textContent";
  // parseInt takes the number at the front of the progress text. Without one it gives NaN, and NaN
  // > 0 is false, so the wait goes on.
  const std::string done = "parseInt(" + port + ".querySelector('.progress').textContent)";
  ASSERT_TRUE(b.WaitFor(state + " === 'sending' && " + done + " > 0", 30000)) << b.Eval("document.body.innerText");
  const int first = b.Eval(done).get<int>();
  // A second reading at least 201 above the first shows the figure moving. One value above zero
  // could also come from a page drawn once and then left alone.
  ASSERT_TRUE(b.WaitFor(done + " > " + std::to_string(first + 200), 30000)) << b.Eval("document.body.innerText");
  // A reload would create a new window object without the loadedOnce mark.
  EXPECT_TRUE(b.Eval("window.loadedOnce === true") == true) << "not reloaded";
  // The double negation makes a plain boolean of the element, which can then be compared with
  // true.
  EXPECT_TRUE(b.Eval("!!document.querySelector('[data-host=LATHE-9]')") == true);
  EXPECT_TRUE(b.Eval(port + ".querySelector('.bar > div').style.width !== '0%'") == true);
  EXPECT_TRUE(b.Screenshot(ScreenshotPath("serve-machines.png")));
  // On a tablet's screen too.
  Browser tablet;
  ASSERT_TRUE(tablet.Start(768, 1024));
  tablet.Navigate(server.Url("/#machines"));
  ASSERT_TRUE(tablet.WaitFor(port, 10000));
  EXPECT_TRUE(tablet.Eval("document.documentElement.scrollWidth <= 768") == true) << "no sideways scrolling";
  EXPECT_TRUE(tablet.Screenshot(ScreenshotPath("serve-machines-tablet.png")));
  ASSERT_TRUE(
      Eventually([&] { return Text(run.disk / "ACTIVITY").find("Program 0077 transmitted") != std::string::npos; },
                 120000));
  EXPECT_TRUE(b.WaitFor(state + " === 'idle'", 10000));
  EXPECT_TRUE(b.WaitFor(port + ".textContent.includes('Program 0077 transmitted')", 10000));
  // And goes again.
  fs::remove(run.disk / ".torval-LATHE-9.status");
  EXPECT_TRUE(b.WaitFor("!document.querySelector('[data-host=LATHE-9]')", 5000));
  run.Exit();
}

// The blocks of the sample's 0012 as a machine sends it back: its second
// hole moved an inch to the left.
constexpr const char* kHoleWas = "N190 X5.0";
constexpr const char* kHoleIs = "N190 X4.0";
// Gives the blocks of a program file without header, quotes and line ends, with the one hole
// changed. It relies on every line being quoted and ending in CR LF. For "N190 X5.0" in its
// quotes, end - at is 11, so the 9 characters after the opening quote are taken and compared whole
// with kHoleWas.
std::vector<std::string> MovedHoleBlocks(const std::string& file) {
  std::vector<std::string> blocks;
  for (size_t at = file.find("\r\n") + 2; at < file.size();) {  // past the header
    const size_t end = file.find("\r\n", at);
    std::string line = file.substr(at + 1, end - at - 2);  // without the quotes
    blocks.push_back(line == kHoleWas ? kHoleIs : line);
    at = end + 2;
  }
  return blocks;
}

TEST(NcwServeBrowser, AMachinesReplacementIsADiffAndTwoPicturesLaidOverEachOther) {
  REQUIRE_PROGRAM("chromium", "chromium");
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TorvalOnPortsim run;
  run.env = {"NCW_HOST_NAME=MILL-A"};
  run.Start("COM1:9600\r\nP\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n", {"CONTENTS", "PROG0012", "MDF-VMC1"});
  if (HasFatalFailure()) return;
  // The program must be read before the machine sends, because the transfer replaces PROG0012 on
  // this disk.
  const std::vector<std::string> blocks = MovedHoleBlocks(Text(run.disk / "PROG0012"));
  std::string lines = "1 R0012\n";
  for (const std::string& b : blocks) lines += "1 " + b + "\n";
  run.Machines(lines + "1 %\n");
  ASSERT_TRUE(
      Eventually([&] { return Text(run.disk / "ACTIVITY").find("Program 0012 received") != std::string::npos; }, 60000))
      << run.t->Capture() << Text(run.disk / "ACTIVITY");
  NcwServer server;
  ASSERT_TRUE(server.Start(run.disk.path())) << server.err;
  Browser b;
  ASSERT_TRUE(b.Start());
  b.Navigate(server.Url("/#programs/0012"));
  ASSERT_TRUE(b.WaitFor("document.querySelector('#diff-out .diff .add')", 10000)) << b.Eval("document.body.innerText");
  // Joins the text of all removed (del) or added (add) lines of the diff. The searches below begin
  // with a line break, so the hole must follow an earlier marked line; the changed header provides
  // it.
  auto marked = [&](const std::string& kind) {
    return b.Eval("[...document.querySelectorAll('#diff-out .diff ." + kind + "')].map(e => e.textContent).join('')")
        .get<std::string>();
  };
  // The hole, among the header line the machine sent without the name.
  EXPECT_NE(marked("del").find("\n-" + std::string(kHoleWas) + "\n"), std::string::npos) << marked("del");
  EXPECT_NE(marked("add").find("\n+" + std::string(kHoleIs) + "\n"), std::string::npos) << marked("add");
  EXPECT_EQ(marked("add").find("X5.0"), std::string::npos) << marked("add");
  EXPECT_TRUE(b.Eval("document.querySelector('#history').textContent.includes('received')") == true);
  EXPECT_TRUE(b.Screenshot(ScreenshotPath("serve-programs.png")));
  // The page's JSON is the command line's, byte for byte.
  for (const auto& [path, command] :
       std::vector<std::pair<std::string, std::string>>{{"/api/history/0012", "history --json 12"},
                                                        {"/api/diff/0012?from=1", "diff --json 12 1"},
                                                        {"/api/programs", "programs --json"},
                                                        {"/api/log?program=0012&last=5",
                                                         "log --json --program 12 --last 5"}}) {
    TempDir scratch;
    // Errors are caught apart from the output, so out holds only the JSON that is compared with
    // the server's body.
    std::string out, err;
    ASSERT_EQ(RunShell("'" NCW_BIN_DIR "/ncw' -C '" + run.disk.path().string() + "' " + command, out, &err,
                       scratch / "err"),
              0)
        << command << err;
    EXPECT_EQ(BodyOf(Get(server.port, path)), out) << path;
  }
  // The version's text to download is the program as it stood.
  EXPECT_EQ(BodyOf(Get(server.port, "/api/text/0012?version=1")),
            Text(fs::path(NCW_SOURCE_DIR) / "sample/disk/PROG0012"));

  // The printable history.
  b.Navigate(server.Url("/#print/0012"));
  ASSERT_TRUE(b.WaitFor("document.querySelector('#print .version-block .diff .add')", 10000))
      << b.Eval("document.body.innerText");
  EXPECT_TRUE(b.Screenshot(ScreenshotPath("serve-print.png")));

  // The two versions laid over each other: the moved hole in each colour.
  b.Navigate(server.Url("/?machine=VMC1&program=0012&version=1&over=0#toolpaths"));
  const std::string img = "document.querySelector('#toolpath-image')";
  // An image element also reports complete when loading failed or nothing was set. The width of
  // 640 proves that a picture has really been decoded.
  ASSERT_TRUE(b.WaitFor(img + ".complete && " + img + ".naturalWidth === 640", 15000))
      << b.Eval("document.body.innerText");
  // Counts the pixels of each colour of the picture.
  const auto counts = b.Eval(R"((() => {
      const img = document.querySelector('#toolpath-image');
      const c = document.createElement('canvas');
      c.width = img.naturalWidth; c.height = img.naturalHeight;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data;
      const n = {first: 0, over: 0, both: 0};
      for (let i = 0; i < d.length; i += 4) {
        if (d[i] === 80 && d[i + 1] === 200 && d[i + 2] === 255) n.first++;
        else if (d[i] === 255 && d[i + 1] === 150 && d[i + 2] === 40) n.over++;
        else if (d[i] === 255 && d[i + 1] === 255 && d[i + 2] === 255) n.both++;
      }
      return n;
    })())");
  // The colours are matched exactly, so a blended pixel falls in none of the three counts. That is
  // why the bounds below are loose minimums and not exact numbers.
  ASSERT_TRUE(counts.is_object()) << counts;
  EXPECT_GT(counts["first"].get<int>(), 10) << counts;
  EXPECT_GT(counts["over"].get<int>(), 10) << counts;
  EXPECT_GT(counts["both"].get<int>(), 500) << "the frame and the unchanged path: " << counts;
  EXPECT_TRUE(b.Eval("document.querySelector('#toolpath-legend').textContent.includes('both')") == true);
  EXPECT_TRUE(b.Screenshot(ScreenshotPath("serve-toolpaths.png")));
  run.Exit();
}

TEST(NcwServeBrowser, AProgramTheCheckerFaultsShowsItsFirstFault) {
  REQUIRE_PROGRAM("chromium", "chromium");
  TempDir disk;
  SampleDisk(disk.path());
  WriteHostFile(disk / "PROG0044",
                "\": 0044 (BAD)\"\r\n\"N10 G90 G00 X1. Y1.\"\r\n\"N20 G01 X2. F10. Q5\"\r\n"
                "\"N30 X3.\"\r\n");
  NcwServer server;
  ASSERT_TRUE(server.Start(disk.path())) << server.err;
  Browser b;
  ASSERT_TRUE(b.Start());
  b.Navigate(server.Url("/?machine=VMC1&program=0044#toolpaths"));
  ASSERT_TRUE(b.WaitFor("document.querySelector('#toolpath-faults .fault')", 15000))
      << b.Eval("document.body.innerText");
  const std::string faults = b.Eval("document.querySelector('#toolpath-faults').innerText").get<std::string>();
  EXPECT_NE(faults.find("First fault, line 2: N20 G01 X2. F10. Q5"), std::string::npos) << faults;
  EXPECT_TRUE(b.Screenshot(ScreenshotPath("serve-toolpaths-fault.png")));
}

}  // namespace
}  // namespace ncw::test
