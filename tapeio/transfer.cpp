// The transfer settings menus, the port-controller select strings, the open
// transfer line and the character sender shared by punching, loading and the
// plotter output.
#include "tapeio/transfer.h"

#include <tuple>

#include "common/text.h"
#include "common/ui.h"
#include "platform/errors.h"

namespace ncw {

const BaudEntry kBaudList[8] = {
    {0, 0, 1},  // unused
    {110, 0, 2}, {300, 0, 1}, {600, 15, 1}, {1200, 6, 1}, {2400, 4, 1}, {4800, 0, 1}, {9600, 0, 1},
};

namespace {

constexpr char kDc1 = 17;
constexpr char kDc4 = 20;
constexpr uint8_t kLineBits = kMsrCts | kMsrDsr;  // 0x30
// The longest sleep of the sender while XOFF holds it (a key or a byte from
// the line ends it sooner), and while CTS or DSR is down (no input tells of
// a modem line coming back, so it looks again after this).
constexpr int kHeldWaitMs = 1000;
constexpr int kLineDownWaitMs = 20;

// The controller link before a transfer: 2400 baud, no parity, 8 data bits,
// 1 stop bit. The port never waits for CTS or DSR itself; the sender watches
// the modem status.
constexpr SerialSettings kControllerLink{2400, 'N', 8, 1};

}  // namespace

SerialPort* PortOf(Platform& p, const std::string& device) { return device == "COM2:" ? p.com2 : p.com1; }

bool ChooseTapeCode(Platform& p, TransferSettings& settings) {
  Screen& s = p.screen;
  s.Cls();
  s.PutText(4, 30, "TAPE CODES AVAILABLE :");
  for (int code = 1; code <= kTapeCodeCount; ++code) {
    int row = 4 + 2 * code;
    s.PutText(row, 25, std::string(1, static_cast<char>('0' + code)));
    s.PutText(row, 32, TapeCodeMenuText(code));
  }
  s.PutText(19, 24, "ESC");
  s.PutText(19, 32, settings.fromEditor ? "RETURN TO PROGRAM" : "RETURN TO MAIN MENU");
  for (;;) {
    Key k = WaitKey(p);
    if (k.Is(keys::kEsc)) return false;
    if (k.ch >= '1' && k.ch <= '0' + kTapeCodeCount) {
      settings.tapeCode = k.ch - '0';
      return true;
    }
  }
}

Status SelectControllerPort(SerialPort& port, int machinePort) {
  char d = static_cast<char>('0' + machinePort);
  const char select[] = {kDc4, d, kDc4, d, kDc4, 'Q'};
  return port.Write(std::string_view(select, sizeof select));
}

void ReadPortRegisters(Platform& p, TransferSettings& settings) {
  bool com2 = settings.SerialDevice == "COM2:";
  settings.mcrAddress = com2 ? 0x2FC : 0x3FC;
  settings.msrAddress = com2 ? 0x2FE : 0x3FE;
  settings.lineReadyReference = 0;
  // The lines are read through the port object, which gives them only while
  // the port is open (a closed port reads 0: no line test). So the menus and
  // OpenTransferPort call this right after opening the port and before the
  // first byte goes out: the reference is the CTS/DSR state the far end shows
  // while idle, as it is before the transfer. Opening the device just for the
  // reading is avoided: closing it again would drop DTR at the far end.
  SerialPort* port = PortOf(p, settings.SerialDevice);
  if (port && port->IsOpen()) settings.lineReadyReference = port->ModemStatus() & kLineBits;
}

void ShowPortError(Platform& p, const TransferSettings& settings, int error) {
  p.screen.Cls();
  ShowIoError(p, error, settings.fromEditor);
}

bool ChooseBaudRate(Platform& p, TransferSettings& settings) {
  static const char* const kRates[7] = {
      "110   BITS/SEC.", "300    ''   ''", "600    ''   ''", "1200   ''   ''",
      "2400   ''   ''",  "4800   ''   ''", "9600   ''   ''",
  };
  Screen& s = p.screen;
  s.Cls();
  s.PutText(3, 30, "BAUD RATES AVAILABLE :");
  for (int i = 1; i <= 7; ++i) {
    int row = 3 + 2 * i;
    s.PutText(row, 29, std::string(1, static_cast<char>('0' + i)));
    s.PutText(row, 38, kRates[i - 1]);
  }
  s.PutText(19, 28, "ESC");
  s.PutText(19, 38, settings.fromEditor ? "RETURN TO PROGRAM" : "RETURN TO MENU");
  bool punching = settings.direction == TransferDirection::Punch;
  if (punching) s.PutText(22, 18, "Use `ALT' key with selection for remote start");
  // Placed, not printed with a line end: the screen does not scroll.
  s.PutText(24, 16, "If using port controller, select ports with F1-F8");

  SerialPort* port = PortOf(p, settings.SerialDevice);
  int err = port ? port->Open(kControllerLink) : kDeviceUnavailable;
  if (err != kOk) {
    if (port) port->Close();
    ShowPortError(p, settings, err);
    return false;
  }
  ReadPortRegisters(p, settings);
  port->SetModemControl(0);  // DTR and RTS off
  err = SelectControllerPort(*port, 8);

  for (; err == kOk;) {
    settings.remoteStart = false;
    Key k = WaitKey(p);
    uint8_t digit = k.ch;
    if (k.IsExt()) {
      if (punching && k.scan >= keys::kAlt1 && k.scan <= keys::kAlt7) {
        settings.remoteStart = true;
        digit = static_cast<uint8_t>(k.scan - 71);
      } else if (k.scan >= keys::kF1 && k.scan <= keys::kF8) {
        err = SelectControllerPort(*port, k.scan - 58);
        continue;
      }
    }
    if (k.Is(keys::kEsc)) {
      port->Close();
      return false;
    }
    if (digit >= '1' && digit <= '7') {
      port->Close();
      s.Cls();
      settings.baudChoice = digit - '0';
      // The pacing wait of the rate. The calibrated counting loop that stood
      // for it is a real sleep: PacingDelay waits pacingUnits / 794 s before
      // every character, so nothing needs measuring here.
      settings.pacingUnits = kBaudList[settings.baudChoice].pacingUnits;
      return true;
    }
  }
  // The line to the controller failed: shown like a port that would not open.
  port->Close();
  ShowPortError(p, settings, err);
  return false;
}

void PacingDelay(TransferLine& line) {
  int units = line.settings.pacingUnits;
  if (units <= 0) return;
  line.pacingCarryUs += (static_cast<int64_t>(units) * 1'000'000 + kPacingUnitsPerSecond / 2) / kPacingUnitsPerSecond;
  int64_t ms = line.pacingCarryUs / 1000;
  if (ms > 0) {
    line.pacingCarryUs -= ms * 1000;
    line.p->Wait(ms);
  }
}

SerialSettings OpenSettings(const TransferSettings& settings) {
  const int choice = settings.baudChoice;
  if (choice < 1 || choice > 7) return SerialSettings{0, settings.parity, settings.dataBits, 1};
  const BaudEntry& rate = kBaudList[choice];
  return SerialSettings{rate.baud, settings.parity, settings.dataBits, rate.stopBits};
}

Status OpenTransferLine(Platform& p, TransferLine& line) {
  line.p = &p;
  line.port = PortOf(p, line.settings.SerialDevice);
  line.suppression = SendState{};
  line.paused = false;
  line.pacingCarryUs = 0;
  if (ValidTapeCode(line.settings.tapeCode))
    line.send = BuildSendTable(line.settings.tapeCode, line.settings.direction == TransferDirection::Load);
  if (!line.port) return kDeviceUnavailable;
  int choice = line.settings.baudChoice;
  if (choice < 1 || choice > 7) return kBadFileName;  // no rate chosen: settings a port refuses
  int err = line.port->Open(OpenSettings(line.settings));
  if (err != kOk) {
    line.port->Close();
    return err;
  }
  ReadPortRegisters(p, line.settings);
  return kOk;
}

Status OpenTransferPort(Platform& p, TransferLine& line) {
  if (int err = OpenTransferLine(p, line)) return err;
  const char ready[] = {kDc4, 'Q'};
  SendBytes(line, std::string_view(ready, sizeof ready));
  return kOk;
}

void SendBytes(TransferLine& line, std::string_view bytes) {
  Platform& p = *line.p;
  SerialPort& port = *line.port;
  line.paused = false;
  for (char byte : bytes) {
    for (;;) {
      // 1. Keyboard.
      if (std::optional<Key> k = p.Inkey()) {
        if (k->Is(keys::kEsc)) throw TransferAborted{};
        if (k->IsScan(keys::kF7) || k->IsScan(keys::kF9)) line.stepPlot = true;
        if (k->Is(keys::kEnter) || k->Is(kDc1)) line.paused = false;
        continue;
      }
      // 2. Flow control from the line.
      if (port.Waiting() > 0) {
        std::string in;
        if (port.Read(in, 1) != kOk) {
          line.paused = true;
          p.Wait(kLineDownWaitMs);
          continue;
        }
        if (!in.empty()) {
          const FlowSignal flow = FlowSignalOf(static_cast<uint8_t>(in[0]));
          if (flow == FlowSignal::Xoff)
            line.paused = true;
          else if (flow == FlowSignal::Xon)
            line.paused = false;
        }
        continue;
      }
      // 3. Stopped by XOFF or a line error: sleep until a key or a byte.
      if (line.paused) {
        p.WaitForInput(&port, kHeldWaitMs);
        continue;
      }
      // 4. CTS/DSR lower than they were before the transfer.
      if ((port.ModemStatus() & kLineBits) < line.settings.lineReadyReference) {
        p.WaitForInput(&port, kLineDownWaitMs);
        continue;
      }
      // 5. Only a few characters wait in the driver: sleep while the line
      // takes them, watching the keyboard and the line.
      const SerialSettings open = OpenSettings(line.settings);
      if (int queued = port.OutputQueued(); queued >= QueueAllowance(open)) {
        p.WaitForInput(&port, QueueWaitMs(open, queued));
        continue;
      }
      // 6. Pace, then write.
      PacingDelay(line);
      if (port.Write(std::string_view(&byte, 1)) != kOk) {
        line.paused = true;
        continue;
      }
      break;
    }
  }
}

void SendConverted(TransferLine& line, std::string_view text) {
  std::vector<uint8_t> bytes = ConvertForSending(text, line.send, line.suppression);
  SendBytes(line, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void FinishSending(TransferLine& line) {
  // The driver holds at most a few bytes: their time on the line is short.
  // The sender meets a line error by holding the line until ESC, never by
  // ending the transfer; after the last byte there is nothing left to hold,
  // so a drain that fails is not told.
  std::ignore = line.port->Drain();
}

}  // namespace ncw
