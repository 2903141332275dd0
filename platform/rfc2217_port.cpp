#include "platform/rfc2217_port.h"

#include <poll.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/serial_port.h"

namespace ncw {
namespace {

// Telnet (RFC 854, 856, 858).
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kSuppressGoAhead = 3;

// COM port commands of the client; the server answers with the code + 100.
constexpr uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5;
constexpr uint8_t kNotifyModemState = 7, kSetLineStateMask = 10, kSetModemStateMask = 11, kPurgeData = 12;
constexpr uint8_t kServer = 100;
// SET-CONTROL values.
constexpr uint8_t kNoFlowControl = 1, kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
// SET-PARITY values; PURGE-DATA: the server's buffer towards the line.
constexpr uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3, kPurgeToLine = 2;
// The modem state byte carries CTS and DSR at the bits of the 8250's status register.
constexpr uint8_t kLineBits = kMsrCts | kMsrDsr;

// What Open waits to hear: the line settings, the flow control, DTR, RTS and
// the modem state.
constexpr uint32_t kFlowAnswer = 1u << 5, kDtrAnswer = 1u << 6, kRtsAnswer = 1u << 7, kModemAnswer = 1u << 8;
constexpr uint32_t kOpenAnswers = (1u << kSetBaudRate) | (1u << kSetDataSize) | (1u << kSetParity) |
                                  (1u << kSetStopSize) | kFlowAnswer | kDtrAnswer | kRtsAnswer | kModemAnswer;

bool Wanted(uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

}  // namespace

Rfc2217Port::Rfc2217Port(std::string address, int outputBuffer) : TcpPort(std::move(address), outputBuffer) {}

template <typename Done>
bool Rfc2217Port::WaitUntil(int64_t deadline, Done done) {
  for (;;) {
    Pump();
    if (done()) return true;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0 || closedError_ != 0) return false;
    pollfd pfd{Fd(), POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(left));
  }
}

Status Rfc2217Port::Open(const SerialSettings& settings) {
  if (int err = CheckSerialSettings(settings)) return err;
  in_.clear();
  closedError_ = 0;
  rx_ = Rx::kData;
  sub_.clear();
  local_.fill(kOff);
  remote_.fill(kOff);
  answered_ = 0;
  modemLines_ = false;
  modemState_ = kLineBits;
  if (int err = TcpPort::Open(settings)) return err;

  const int64_t deadline = MonotonicMs() + optionTimeoutMs_;
  local_[kBinary] = remote_[kBinary] = local_[kComPortOption] = kAsked;
  Command({kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kComPortOption});
  // A server that closes at once (its port is taken) is one that is not there.
  WaitUntil(deadline, [this] { return local_[kComPortOption] != kAsked; });
  if (closedError_ != 0) {
    Close();
    return kDeviceUnavailable;
  }
  if (!LineControlled()) return kOk;

  const uint32_t baud = static_cast<uint32_t>(settings.baud);
  const char rate[4] = {static_cast<char>(baud >> 24), static_cast<char>(baud >> 16), static_cast<char>(baud >> 8),
                        static_cast<char>(baud)};
  PortCommand(kSetBaudRate, std::string_view(rate, 4));
  PortCommand(kSetDataSize, std::string(1, static_cast<char>(settings.dataBits)));
  const uint8_t parity = settings.parity == 'E' ? kParityEven : settings.parity == 'O' ? kParityOdd : kParityNone;
  PortCommand(kSetParity, std::string(1, static_cast<char>(parity)));
  PortCommand(kSetStopSize, std::string(1, static_cast<char>(settings.stopBits)));
  PortCommand(kSetControl, std::string(1, static_cast<char>(kNoFlowControl)));
  PortCommand(kSetControl, std::string(1, static_cast<char>(kDtrOn)));
  PortCommand(kSetControl, std::string(1, static_cast<char>(kRtsOn)));
  control_ = kMcrDtr | kMcrRts;
  PortCommand(kSetLineStateMask, std::string(1, '\0'));
  PortCommand(kSetModemStateMask, std::string(1, static_cast<char>(kLineBits)));
  // The server applies the settings in order before the data that follow, so
  // the wait is for what it reports: its modem lines and their state.
  WaitUntil(deadline, [this] { return (answered_ & kOpenAnswers) == kOpenAnswers; });
  if (closedError_ != 0) {
    Close();
    return kDeviceUnavailable;
  }
  return kOk;
}

void Rfc2217Port::Command(std::initializer_list<uint8_t> bytes) {
  std::string raw;
  for (uint8_t b : bytes) raw += static_cast<char>(b);
  (void)WriteRaw(raw, false);
}

void Rfc2217Port::PortCommand(uint8_t code, std::string_view value) {
  std::string raw{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPortOption),
                  static_cast<char>(code)};
  for (char c : value) {
    raw += c;
    if (static_cast<uint8_t>(c) == kIac) raw += c;
  }
  raw += static_cast<char>(kIac);
  raw += static_cast<char>(kSe);
  (void)WriteRaw(raw, false);
}

Status Rfc2217Port::Write(std::string_view bytes) {
  // Each byte 255 goes out twice, the second time as no character of the line.
  while (!bytes.empty()) {
    const size_t iac = bytes.find(static_cast<char>(kIac));
    const size_t run = iac == std::string_view::npos ? bytes.size() : iac + 1;
    if (int err = WriteRaw(bytes.substr(0, run), true)) return err;
    if (iac != std::string_view::npos)
      if (int err = WriteRaw(bytes.substr(iac, 1), false)) return err;
    bytes.remove_prefix(run);
  }
  return kOk;
}

void Rfc2217Port::Pump() {
  if (!IsOpen() || closedError_ != 0) return;
  std::string raw;
  for (;;) {
    const int err = FdPort::Read(raw, 4096);
    if (err != kOk) {
      closedError_ = err;
      return;
    }
    if (raw.empty()) return;
    for (char c : raw) Decode(static_cast<uint8_t>(c));
  }
}

void Rfc2217Port::Decode(uint8_t byte) {
  switch (rx_) {
    case Rx::kData:
      if (byte == kIac)
        rx_ = Rx::kIac;
      else
        in_ += static_cast<char>(byte);
      return;
    case Rx::kIac:
      if (byte == kIac) {
        in_ += static_cast<char>(byte);
        rx_ = Rx::kData;
      } else if (byte == kSb) {
        sub_.clear();
        rx_ = Rx::kSub;
      } else if (byte >= kWill && byte <= kDont) {
        verb_ = byte;
        rx_ = Rx::kVerb;
      } else {
        rx_ = Rx::kData;  // a command without an option: nothing to do
      }
      return;
    case Rx::kVerb:
      Negotiate(verb_, byte);
      rx_ = Rx::kData;
      return;
    case Rx::kSub:
      if (byte == kIac)
        rx_ = Rx::kSubIac;
      else
        sub_ += static_cast<char>(byte);
      return;
    case Rx::kSubIac:
      if (byte == kSe) {
        Subnegotiation();
        rx_ = Rx::kData;
      } else {
        sub_ += static_cast<char>(byte);  // IAC IAC: the byte 255
        rx_ = Rx::kSub;
      }
      return;
  }
}

// Binary mode and no go-ahead both ways, the COM port option from this side;
// everything else is refused. Only a change is answered, so two ends never
// keep answering each other.
void Rfc2217Port::Negotiate(uint8_t verb, uint8_t option) {
  const bool mine = verb == kDo || verb == kDont;  // about what this side does
  OptionState& state = mine ? local_[option] : remote_[option];
  const bool on = verb == kDo || verb == kWill;
  const bool accept = Wanted(option) || (mine && option == kComPortOption);
  if (on && accept) {
    if (state == kOff) Command({kIac, mine ? kWill : kDo, option});
    state = kOn;
  } else if (on) {
    Command({kIac, mine ? kWont : kDont, option});
  } else {
    if (state == kOn) Command({kIac, mine ? kWont : kDont, option});
    state = kOff;
  }
}

void Rfc2217Port::Subnegotiation() {
  if (sub_.size() < 2 || static_cast<uint8_t>(sub_[0]) != kComPortOption) return;
  const uint8_t code = static_cast<uint8_t>(sub_[1]);
  const uint8_t value = static_cast<uint8_t>(sub_.back());
  if (code < kServer) return;
  switch (code - kServer) {
    case kSetBaudRate:
    case kSetDataSize:
    case kSetParity:
    case kSetStopSize: answered_ |= 1u << (code - kServer); break;
    case kSetControl:
      if (value == kNoFlowControl) answered_ |= kFlowAnswer;
      if (value == kDtrOn || value == kDtrOff) {
        answered_ |= kDtrAnswer;
        modemLines_ = true;
      }
      if (value == kRtsOn || value == kRtsOff) {
        answered_ |= kRtsAnswer;
        modemLines_ = true;
      }
      break;
    case kNotifyModemState:
      modemState_ = value & kLineBits;
      answered_ |= kModemAnswer;
      break;
    default: break;  // line state, flow control of the server's buffer: not used
  }
}

int Rfc2217Port::Waiting() {
  Pump();
  return static_cast<int>(in_.size());
}

Status Rfc2217Port::Read(std::string& out, int max) {
  out.clear();
  if (!IsOpen()) return kBadFileNumber;
  Pump();
  if (in_.empty()) return closedError_;
  const size_t n = std::min(in_.size(), static_cast<size_t>(std::max(max, 0)));
  out = in_.substr(0, n);
  in_.erase(0, n);
  return kOk;
}

void Rfc2217Port::DiscardOutput() {
  TcpPort::DiscardOutput();
  if (IsOpen() && LineControlled()) PortCommand(kPurgeData, std::string(1, static_cast<char>(kPurgeToLine)));
}

uint8_t Rfc2217Port::ModemStatus() {
  if (!IsOpen()) return 0;
  Pump();
  if (closedError_ != 0 || PeerClosed()) return 0;
  return modemLines_ ? modemState_ : kLineBits;
}

void Rfc2217Port::SetModemControl(uint8_t bits) {
  if (!IsOpen() || !LineControlled()) return;
  const uint8_t want = bits & (kMcrDtr | kMcrRts);
  if ((want ^ control_) & kMcrDtr)
    PortCommand(kSetControl, std::string(1, static_cast<char>((want & kMcrDtr) ? kDtrOn : kDtrOff)));
  if ((want ^ control_) & kMcrRts)
    PortCommand(kSetControl, std::string(1, static_cast<char>((want & kMcrRts) ? kRtsOn : kRtsOff)));
  control_ = want;
}

}  // namespace ncw
