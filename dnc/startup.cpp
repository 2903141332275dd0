/*
 * Takes the program from a bare screen to the scanning loop. StartUp finds and checks the
 * configuration, recovers the store, builds the code tables, opens the controller line and selects
 * each port once; RunTorval turns the way that ended into an exit status and report text, or
 * passes the filled DncHost on to the loop. Only the configuration stage repeats at the operator's
 * wish; a link that fails to open ends the start-up at once. The host is reset before its
 * configuration goes in, and the line must be open before a port is selected.
 */
#include "dnc/startup.h"

#include "common/text.h"
#include "common/ui.h"
#include "dnc/controller.h"
#include "dnc/delay.h"
#include "dnc/scan.h"
#include "dnc/status.h"
#include "dnc/terminal.h"
#include "platform/errors.h"
#include "store/transaction.h"

namespace ncw {
namespace {

constexpr int kStatusRow = 20;
constexpr int kStatusCol = 17;
constexpr uint8_t kBlinkAttr = MakeAttr(23, 0);  // blinking white on black
// The longest text this wipes is the controller message: 33 + 13 = 46 characters, the last two of
// them blank, so 45 blanks cover all that shows.
constexpr size_t kStatusBlank = 45;

void ShowStatus(Screen& s, std::string_view text, std::string_view blinking) {
  s.PutText(kStatusRow, kStatusCol, text, kNormalAttr);
  s.SetAttr(kBlinkAttr);
  s.Print(blinking);
  // Back to normal, or whatever is printed next without its own attribute would blink too.
  s.SetAttr(kNormalAttr);
}

// The screen of a start-up that cannot go on: true to start over, false
// (ESC) to end the program.
// `hint`, when there is one, stands under them.
bool AskRestart(Platform& p, std::string_view problem, std::string_view hint = {}) {
  Screen& s = p.screen;
  s.SetAttr(kNormalAttr);
  s.Cls();
  AttentionTone(p);
  PutCentred(p, 10, problem);
  PutCentred(p, 12, kRestartText);
  // Cut to one row's width, since a directory path in the hint can be of any length.
  if (!hint.empty()) PutCentred(p, 14, hint.substr(0, kCols));
  return !WaitKey(p).Is(keys::kEsc);
}

std::string ErrorMeaning(int error) {
  switch (error) {
    case kDeviceTimeout: return "device time-out";
    case kDeviceFault: return "device fault";
    case kDeviceIoError: return "device I/O error";
    case kBadFileName: return "bad file name";
    case kDeviceUnavailable: return "device unavailable";
    case kPermissionDenied: return "permission denied";
    case kPathAccessError: return "path/file access error";
    case kPathNotFound: return "path not found";
    case kFileNotFound: return "file not found";
    case kSystemConsole: return "the device is the system console";
    default: return "error";
  }
}

}  // namespace

std::string LinkFailureReport(std::string_view linkLine, int error) {
  std::string report = "torval: the link to the port controller (" + std::string(linkLine) +
                       ") cannot be opened: " + ErrorMeaning(error) + " (error" + NumText(error) + ")";
  LinkDevice link;
  // The setting's name needs the COM number, so the second line appears only when the link line
  // parses: number 2 gives NCW_COM2.
  if (error == kSystemConsole && ParseLink(linkLine, link) == kOk) {
    const std::string setting = "NCW_COM" + std::to_string(link.com);
    report += "\ntorval: set " + setting + " to the controller's line, e.g. " + setting + "=/dev/ttyUSB0";
  }
  return report;
}

std::string SampleHint(std::string_view sampleDisk) { return "A sample DNCDATA is in " + std::string(sampleDisk); }

std::string NoDncDataReport(std::string_view sampleDisk) {
  return "torval: no DNCDATA on the current drive or on A: to F:\n"
         "torval: the sample one is in " +
         std::string(sampleDisk) +
         ": copy that directory and start torval in the copy, or name it as drive C: (NCW_DRIVES=C=<the copy>)";
}

Result<StartUpEnd> StartUp(Platform& p, DncHost& h) {
  Screen& s = p.screen;
  // Repeats until a configuration is accepted. Each round clears the screen and searches the
  // drives again, so a disk inserted or a file corrected while the restart screen waits is picked
  // up.
  for (;;) {
    s.SetGraphicsMode(false);
    s.ShowCursor(false);
    s.ShowKeyLabels(false);
    for (int key = 1; key <= 10; ++key) s.SetKeyLabel(key, "");
    s.SetAttr(kNormalAttr);
    s.Cls();
    std::optional<std::vector<std::string>> lines = FindDncData(*p.dos);
    if (!lines) {
      if (AskRestart(p, kNotFoundText, p.sampleDiskDir.empty() ? "" : SampleHint(p.sampleDiskDir))) continue;
      return {kOk, StartUpEnd::NoDncData};
    }
    DncConfig config = ParseDncData(*lines);
    FindDripPorts(*p.dos, config);
    if (std::string problem = ConfigProblem(config); !problem.empty()) {
      if (AskRestart(p, problem)) continue;
      return {kOk, StartUpEnd::Exit};
    }
    // Replaces the whole host, status and editor hook included. That is why RunTorval sets
    // editorSide and notes the start only after StartUp has returned.
    h = DncHost{};
    h.p = &p;
    h.config = std::move(config);
    break;
  }
  // A failed recovery does not stop the start-up; its status is held back and returned with Ready.
  // If the link then fails, the link's error is returned in its place.
  const Status recovery = RecoverStore(ProgramStore{p.dos, ""});

  ShowStatus(s, "Setting up code conversion array - ", "please wait");
  h.tables = BuildHostTables(h.config.quotedFormat);

  LinkDevice link;
  Status error = ParseLink(h.config.linkLine, link);
  // From here each step runs only while error is still kOk, so the first failure is the one
  // reported. A COM number without a port counts as kDeviceUnavailable, and h.line is set only
  // once the port is open.
  SerialPort* line = error == kOk ? p.Com(link.com) : nullptr;
  if (error == kOk && !line) error = kDeviceUnavailable;
  if (error == kOk) error = line->Open(link.settings);
  if (error != kOk) return {error, StartUpEnd::LinkFailed};
  h.line = line;
  h.link = link.settings;

  ComputePacing(h);
  s.SetAttr(kNormalAttr);
  s.Cls();
  DrawControllerPicture(p);
  ShowStatus(s, "  Configuring port controller -- ", "please wait  ");
  for (int port = 1; port <= kMaxDncPorts; ++port) {
    // A failed line ends the sweep: the first pass selects a port again and
    // hands the error to the fatal-error handler.
    if (SelectPort(h, port) != kOk) break;
    DncWait(p, kSweepWaitUnits);
  }
  // Comes after the last wait, so that late answers to the sweep are not taken for a machine's
  // request by the first scanning pass.
  DiscardInput(h);
  s.PutText(kStatusRow, kStatusCol, std::string(kStatusBlank, ' '), kNormalAttr);
  return {recovery, StartUpEnd::Ready};
}

int RunTorval(Platform& p, std::string& report, std::function<void(DncHost&)> editorSide) {
  DncHost h;
  const Result<StartUpEnd> started = StartUp(p, h);
  const Status error = started.status;
  switch (started.value) {
    case StartUpEnd::Exit: return 1;
    case StartUpEnd::NoDncData:
      if (!p.sampleDiskDir.empty()) report = NoDncDataReport(p.sampleDiskDir);
      return 1;
    case StartUpEnd::LinkFailed: report = LinkFailureReport(h.config.linkLine, error); return 1;
    case StartUpEnd::Ready: break;
  }
  h.editorSide = std::move(editorSide);
  NoteHostStarted(h);
  ShowScanLegend(h);
  std::optional<HostFault> recoveryFault;
  // Recovery ran before any loop could handle a fault, so its error is wrapped as one here, with
  // its own place number and no drive.
  if (error != kOk) recoveryFault = HostFault{error, place::kRecoverStore, {}};
  const int status = RunDncHost(h, recoveryFault);
  // Ready is the one end that gets past the switch, so the line is open here.
  h.line->Close();
  return status;
}

}  // namespace ncw
