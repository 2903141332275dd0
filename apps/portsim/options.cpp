/*
 * Turns the argument strings of portsim into one Options value, or into a message about the first
 * thing wrong. ParseOptions walks the arguments once; a per-machine value goes through PortPrefix,
 * which picks the slot in the machines array, and what follows the colon goes to the parser of
 * that option. The numbers all pass through ToInt, so none is negative. Nothing is opened or read
 * here: paths are only copied, and main acts on them later.
 */
#include "apps/portsim/options.h"

#include <charconv>
#include <string_view>

namespace ncw::portsim {
namespace {

// The whole string must be digits: from_chars stops at the first other character, so "12x" fails
// on the end check, "-1" on the sign check and an overflowing number on ec. A refused string may
// still have changed v, so callers use it only after true.
bool ToInt(std::string_view s, int64_t& v) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && v >= 0;
}

// "N:REST" with N a machine port; REST is returned.
bool PortPrefix(std::string_view value, int& port, std::string& rest) {
  // At least one character must follow the colon: "3:" is refused. "12:x" fails too, its second
  // character being no colon. Later colons stay in REST, as stop=EVERY:MS needs.
  if (value.size() < 3 || value[0] < '1' || value[0] > '8' || value[1] != ':') return false;
  port = value[0] - '0';
  rest = std::string(value.substr(2));
  return true;
}

// "after=BYTES,for=MS"
bool ParseXoff(std::string_view text, XoffRule& rule) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view a = text.substr(0, comma), f = text.substr(comma + 1);
  // The order of the tests matters: a matching prefix proves the text long enough for the substr
  // after it, which would throw otherwise. A further comma ends up in the last number and makes
  // ToInt refuse it. A hold of 0 ms is accepted.
  return a.substr(0, 6) == "after=" && f.substr(0, 4) == "for=" && ToInt(a.substr(6), rule.afterBytes) &&
         rule.afterBytes > 0 && ToInt(f.substr(4), rule.forMs);
}

// "buffer=B,high=B,low=B,rate=BLOCKS[,stop=EVERY:MS]"
bool ParseDrip(std::string_view text, DripRule& rule) {
  // Filled aside and copied out only at the end, so a refused text leaves the caller's rule as it
  // was. Items may come in any order, and a repeated key takes its last value.
  DripRule r;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
    // Stays false for an unknown key, which is thereby refused like a bad number.
    bool ok = false;
    if (key == "buffer") ok = ToInt(value, r.bufferBytes);
    if (key == "high") ok = ToInt(value, r.highBytes);
    if (key == "low") ok = ToInt(value, r.lowBytes);
    if (key == "rate") ok = ToInt(value, r.blocksPerSecond);
    if (key == "stop") {
      const std::size_t colon = value.find(':');
      ok = colon != std::string_view::npos && ToInt(value.substr(0, colon), r.stopEvery) &&
           ToInt(value.substr(colon + 1), r.stopMs);
    }
    if (!ok) return false;
  }
  // Keeps 0 <= low < high <= buffer, so that XOFF and XON happen at different fill levels: 100, 80
  // and 20 pass, while high=80,low=80 does not. Missing keys are still 0 and fail here, except low
  // and stop, which may be 0.
  if (r.bufferBytes == 0 || r.highBytes == 0 || r.highBytes > r.bufferBytes || r.lowBytes >= r.highBytes ||
      r.blocksPerSecond == 0)
    return false;
  rule = r;
  return true;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      // Only noted: the loop goes on, so a bad argument after --help still ends in an error.
      o.help = true;
      continue;
    }
    if (a == "--version") {
      o.version = true;
      continue;
    }
    if (a == "--interactive") {
      o.interactive = true;
      continue;
    }
    // A new option with a value needs its name here and its own branch below, before the last one,
    // which takes whatever is left as --xoff.
    const bool takesValue = a == "--link" || a == "--device" || a == "--baud" || a == "--out" || a == "--machine" ||
                            a == "--xoff" || a == "--code" || a == "--drip";
    if (!takesValue) {
      error = "unknown option " + a;
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return std::nullopt;
    }
    // Taken as it stands, even when it looks like an option: "--link --help" names a link
    // "--help".
    const std::string& v = args[++i];
    // Set by the PortPrefix condition in the chain below, so only the branches after it may use
    // port and rest.
    int port = 0;
    std::string rest;
    int64_t n = 0;
    if (a == "--link") {
      o.link = v;
    } else if (a == "--device") {
      o.device = v;
    } else if (a == "--out") {
      o.outDir = v;
    } else if (a == "--baud") {
      if (!ToInt(v, n) || n == 0 || n > 1000000) {
        error = "--baud needs a speed, e.g. 9600";
        return std::nullopt;
      }
      o.baud = static_cast<int>(n);
    } else if (!PortPrefix(v, port, rest)) {
      error = a + " needs a machine 1-8, a colon and a value: " + v;
      return std::nullopt;
    } else if (a == "--machine") {
      o.machines[port].script = rest;
    } else if (a == "--code") {
      // The bound matters beyond the message: the code later indexes a column of the send table.
      if (!ToInt(rest, n) || n > kHostEia) {
        error = "--code " + v + ": the tape code is 0-3 (ASCII even, odd, none parity, EIA)";
        return std::nullopt;
      }
      o.machines[port].code = static_cast<int>(n);
    } else if (a == "--drip") {
      if (!ParseDrip(rest, o.machines[port].drip)) {
        error = "--drip " + v + ": write N:buffer=BYTES,high=BYTES,low=BYTES,rate=BLOCKS[,stop=EVERY:MS]";
        return std::nullopt;
      }
    } else if (!ParseXoff(rest, o.machines[port].xoff)) {
      error = "--xoff " + v + ": write N:after=BYTES,for=MS";
      return std::nullopt;
    }
  }
  // Checked after the loop, so the order of the two options makes no difference.
  if (!o.link.empty() && !o.device.empty()) {
    error = "--link names a pseudo-terminal; it does not go with --device";
    return std::nullopt;
  }
  return o;
}

const char* UsageText() {
  return "usage: portsim [--link PATH | --device PATH [--baud N]] [--out DIR]\n"
         "               [--machine N:SCRIPT]... [--code N:0..3]... [--xoff N:after=BYTES,for=MS]...\n"
         "               [--drip N:buffer=B,high=B,low=B,rate=BLOCKS[,stop=EVERY:MS]]...\n"
         "               [--interactive]\n"
         "       portsim --help | --version\n"
         "Plays an RS-232 port controller with machines 1-8 behind it. Without --device\n"
         "it opens a new pseudo-terminal and prints its path (and links PATH to it).\n"
         "  --machine N:SCRIPT  machine N sends the requests of the script file\n"
         "  --code N:C          machine N's tape code: 0 ASCII even, 1 odd, 2 no parity, 3 EIA\n"
         "  --xoff N:after=B,for=MS  machine N sends XOFF after receiving B bytes, XON MS ms later\n"
         "  --drip N:...        machine N runs what it receives as a drip-feeding control: a\n"
         "                      buffer of B bytes, XOFF at high, XON at low, BLOCKS blocks a\n"
         "                      second run out of it, a stop of MS ms after every EVERY blocks\n"
         "  --out DIR           what machine N receives is appended to DIR/machineN.out,\n"
         "                      and each line it sends, after its date and time, to\n"
         "                      DIR/machineN.sent\n"
         "  --interactive       a line \"3 T0012\" typed here makes machine 3 send T0012\n"
         "  --help              this text\n"
         "  --version           the version of the NC workstation\n";
}

}  // namespace ncw::portsim
