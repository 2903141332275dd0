// A test double of the DNC host's transfer observer: it keeps what a
// transfer reports, in order, and shows and logs nothing. Header only, so
// that the doubles library needs nothing of the host to link.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dnc/transfer_observer.h"

namespace ncw {

// One report of a transfer.
struct Reported {
  enum class Kind { Delaying, Accepting, LineSent, LineReceived, Logged, Stored };
  Reported(Kind kind, int port, std::string text = {}, LogCode code = {})
      : kind(kind), port(port), text(std::move(text)), code(code) {}
  Kind kind;
  int port;
  std::string text;  // the line (LineSent, LineReceived) or the program number (Logged, Stored)
  LogCode code;      // Logged
  bool operator==(const Reported&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Reported& r) {
  static constexpr const char* kKinds[] = {"Delaying", "Accepting", "LineSent", "LineReceived", "Logged", "Stored"};
  os << kKinds[static_cast<int>(r.kind)] << " port " << r.port << " \"" << r.text << "\"";
  if (r.kind == Reported::Kind::Logged) os << " code " << static_cast<int>(r.code);
  return os;
}

class RecordingObserver final : public TransferObserver {
 public:
  void Delaying(int port) override { events.push_back({Reported::Kind::Delaying, port}); }
  void Accepting(int port) override { events.push_back({Reported::Kind::Accepting, port}); }
  void LineSent(int port, std::string_view line) override {
    events.push_back({Reported::Kind::LineSent, port, std::string(line)});
  }
  void LineReceived(int port, std::string_view line) override {
    events.push_back({Reported::Kind::LineReceived, port, std::string(line)});
  }
  void Logged(int port, LogCode code, std::string_view number) override {
    events.push_back({Reported::Kind::Logged, port, std::string(number), code});
  }
  void Stored(int port, std::string_view number) override {
    events.push_back({Reported::Kind::Stored, port, std::string(number)});
  }

  std::vector<Reported> events;
};

}  // namespace ncw
