/*
 * Plays the far end of an RFC 2217 serial port on the loopback address, so client code can be
 * tried against chosen behaviour. One thread polls the listener and the current connection and
 * passes bytes to Serve, a state machine that splits Telnet commands from data and hands finished
 * subnegotiations to SubCommand. What arrives is noted in the last Connection record, which tests
 * read as copies. mutex_ guards those records and the replies, as tests send from their own
 * thread.
 */
#include "doubles/fake_rfc2217_server.h"

#include "doubles/loopback.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ncw {
namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kComPort = 44;
enum Rx { kData, kCommand, kVerb, kSub, kSubIac };

}  // namespace

FakeRfc2217Server::FakeRfc2217Server(Behaviour behaviour) : b_(behaviour) {
  listener_ = ListenOnLoopback(b_.ipv6 ? AF_INET6 : AF_INET, 4, port_);
  if (listener_ < 0) return;
  thread_ = std::thread([this] { Run(); });
}

// The thread has to end before the sockets are closed, since it polls and reads them; its 20 ms
// poll timeout lets it notice stop_.
FakeRfc2217Server::~FakeRfc2217Server() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (connection_ >= 0) close(connection_);
  if (listener_ >= 0) close(listener_);
}

std::string FakeRfc2217Server::Address() const {
  return std::string("rfc2217://") + (b_.ipv6 ? "[::1]" : "127.0.0.1") + ":" + std::to_string(port_);
}

std::vector<FakeRfc2217Server::Connection> FakeRfc2217Server::Connections() {
  std::lock_guard<std::mutex> hold(mutex_);
  return connections_;
}

// Looks up to 200 times, 10 ms apart, so a condition that stays false costs about 2 seconds; done
// works on a copy without the lock held.
bool FakeRfc2217Server::WaitFor(const std::function<bool(const std::vector<Connection>&)>& done) {
  for (int i = 0; i < 200; ++i) {
    if (done(Connections())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done(Connections());
}

// Callers hold mutex_ already; locking it here again would deadlock, as std::mutex is not
// recursive.
void FakeRfc2217Server::Reply(std::string_view bytes) {
  if (connection_ >= 0) (void)!write(connection_, bytes.data(), bytes.size());
}

void FakeRfc2217Server::Send(std::string_view data) {
  std::string raw;
  for (char c : data) {
    raw += c;
    // A data byte 255 is sent twice, or the client would take it for the start of a command.
    if (static_cast<uint8_t>(c) == kIac) raw += c;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  Reply(raw);
}

void FakeRfc2217Server::NotifyModemState(uint8_t state) {
  const char notify[] = {char(kIac), char(kSb), char(kComPort), 107, char(state), char(kIac), char(kSe)};
  std::lock_guard<std::mutex> hold(mutex_);
  Reply(std::string_view(notify, sizeof notify));
}

void FakeRfc2217Server::Run() {
  while (!stop_) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {connection_, POLLIN, 0}};
    if (poll(fds, connection_ >= 0 ? 2 : 1, 20) <= 0) continue;
    std::lock_guard<std::mutex> hold(mutex_);
    if (fds[0].revents & POLLIN) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection_ >= 0) close(connection_);
      connection_ = fd;
      connections_.emplace_back();
      rx_ = kData;
      if (b_.closesAtOnce) {
        close(connection_);
        connection_ = -1;
      }
      // The old connection's poll result no longer counts, since its socket may just have been
      // closed.
      continue;
    }
    char buf[512];
    const ssize_t n = read(connection_, buf, sizeof buf);
    if (n <= 0) {
      close(connection_);
      connection_ = -1;
      continue;
    }
    for (ssize_t i = 0; i < n; ++i) Serve(static_cast<uint8_t>(buf[i]));
  }
}

// rx_ and sub_ outlast the call, so a command split over two reads is still put together.
void FakeRfc2217Server::Serve(uint8_t byte) {
  Connection& c = connections_.back();
  switch (rx_) {
    case kData:
      if (byte == kIac)
        rx_ = kCommand;
      else
        c.data += static_cast<char>(byte);
      return;
    case kCommand:
      rx_ = kData;
      if (byte == kIac) c.data += static_cast<char>(byte);
      if (byte == kSb) {
        sub_.clear();
        rx_ = kSub;
      }
      if (byte >= kWill && byte <= kDont) {
        verb_ = byte;
        rx_ = kVerb;
      }
      return;
    case kVerb: {
      rx_ = kData;
      if (b_.silent) return;
      if (byte == kComPort && verb_ == kWill) {
        c.optionOffered = true;
        const char answer[] = {char(kIac), char(b_.takesOption ? kDo : kDont), char(kComPort)};
        Reply(std::string_view(answer, 3));
      }
      return;
    }
    case kSub:
      if (byte == kIac)
        rx_ = kSubIac;
      else
        sub_ += static_cast<char>(byte);
      return;
    case kSubIac:
      if (byte == kSe) {
        SubCommand();
        rx_ = kData;
      } else {
        sub_ += static_cast<char>(byte);
        rx_ = kSub;
      }
      return;
  }
}

void FakeRfc2217Server::SubCommand() {
  if (sub_.size() < 3 || static_cast<uint8_t>(sub_[0]) != kComPort) return;
  Connection& c = connections_.back();
  const uint8_t code = static_cast<uint8_t>(sub_[1]);
  const std::string value = sub_.substr(2);
  const uint8_t v = static_cast<uint8_t>(value[0]);
  bool answer = b_.answersSettings && !b_.silent;
  switch (code) {
    case 1:
      // The rate comes high byte first: 00 00 25 80 gives 0x25 * 256 + 0x80 = 9600.
      if (value.size() == 4)
        for (char d : value) c.baud = (c.baud << 8) | static_cast<uint8_t>(d);
      break;
    case 2: c.dataSize = v; break;
    case 3: c.parity = v; break;
    case 4: c.stopSize = v; break;
    case 5:
      c.controls.push_back(v);
      if (v != 1) answer = answer && b_.hasModemLines;
      break;
    case 10:
      c.lineStateMask = v;
      answer = false;
      break;
    case 11:
      c.modemStateMask = v;
      // The mask is answered by a notification 107 with the masked modem state, not by the echo
      // below.
      answer = false;
      if (!b_.silent) {
        const char notify[] = {char(kIac), char(kSb), char(kComPort), 107, char(b_.modemState & v),
                               char(kIac), char(kSe)};
        Reply(std::string_view(notify, sizeof notify));
      }
      break;
    case 12:
      c.purges.push_back(v);
      answer = false;
      break;
    default: answer = false; break;
  }
  if (!answer) return;
  // The answer repeats the value under the code plus 100, so a rate request 1 comes back as 101.
  std::string reply{char(kIac), char(kSb), char(kComPort), static_cast<char>(code + 100)};
  for (char d : value) {
    reply += d;
    if (static_cast<uint8_t>(d) == kIac) reply += d;
  }
  reply += char(kIac);
  reply += char(kSe);
  Reply(reply);
}

}  // namespace ncw
