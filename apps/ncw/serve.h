// ncw serve: the shop page and the JSON of ncw status, log, history, diff and
// programs over HTTP, read-only. Every answer of the JSON is what the command
// line prints with --json: the server runs the same command (RunNcw) for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/ncw/ncw.h"

namespace ncw::cli {

struct ServeOptions {
  std::string dir;  // the data directory ("" the current one)
  std::string listen = "127.0.0.1";
  int port = 8080;        // 0: any free port (told on the standard output)
  std::string tokenFile;  // --token-file
  bool open = false;      // --open: beyond the loopback address without a token
  bool help = false;
};

// Whether the command of the line is serve (ncw [-C DIR] serve ...).
bool IsServeCommand(const std::vector<std::string>& args);

// The serve command line (the arguments after "serve"); why it is none.
std::optional<std::string> ParseServe(const std::vector<std::string>& args, ServeOptions& options);

// Whether the address is one of this machine's loopback addresses only.
bool IsLoopback(const std::string& address);

// Whether two tokens are the same, in a time that does not depend on where
// they differ.
bool SameToken(const std::string& given, const std::string& expected);

// The token the server asks for: from --token-file, else the systemd
// credential "ncw-serve-token" ($CREDENTIALS_DIRECTORY); empty when neither
// is given. `why` is set when a file is named but cannot be read or is empty.
std::string FindToken(const ServeOptions& options, const char* credentialsDir, std::string& why);

// Runs the server until SIGINT or SIGTERM: the exit status.
int Serve(const std::vector<std::string>& args, const OpenData& open, const Services& services);

}  // namespace ncw::cli
