// ncw serve's command line, the loopback rule, the token's comparison and
// where the token is found; the server itself is driven end to end
// (tests/e2e/ncw_serve_e2e_test.cpp).
#include "apps/ncw/serve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rig.h"

namespace ncw::cli {
namespace {

// A row with a null why must parse and give the last three values; the other rows must fail with
// exactly that message, and their last three values are never looked at.
TEST(NcwServe, TheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    const char* why;  // nullptr: it is one
    std::string listen;
    int port;
    bool open;
  };
  const std::vector<Case> cases = {
      {{"serve"}, nullptr, "127.0.0.1", 8080, false},
      {{"-C", "/srv/shop", "serve", "--port", "0"}, nullptr, "127.0.0.1", 0, false},
      {{"serve", "--listen", "0.0.0.0", "--open", "--port", "65535"}, nullptr, "0.0.0.0", 65535, true},
      {{"serve", "--port", "65536"}, "--port takes 0 to 65535", "", 0, false},
      {{"serve", "--port", "-1"}, "--port takes 0 to 65535", "", 0, false},
      {{"serve", "--port"}, "--port needs a value", "", 0, false},
      {{"serve", "--token", "abc"}, "serve: unknown argument --token", "", 0, false},
      {{"serve", "extra"}, "serve: unknown argument extra", "", 0, false},
  };
  for (const Case& c : cases) {
    ServeOptions o;
    const std::optional<std::string> why = ParseServe(c.args, o);
    // It has to be an assertion that stops the test: a row that should fail but parses would
    // otherwise reach *why on an empty optional.
    ASSERT_EQ(why.has_value(), c.why != nullptr) << c.args.back() << ": " << why.value_or("");
    if (c.why) {
      EXPECT_EQ(*why, c.why);
      continue;
    }
    EXPECT_EQ(o.listen, c.listen);
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.open, c.open);
  }
  // -C takes the word after it as its value, so the first "serve" here is a directory and the
  // second is the command. With "status" in second place there is no serve command left.
  EXPECT_TRUE(IsServeCommand({"-C", "serve", "serve"})) << "a directory named serve, then the command";
  EXPECT_FALSE(IsServeCommand({"-C", "serve", "status"}));
  EXPECT_FALSE(IsServeCommand({"log", "serve"})) << "a log file named serve";
}

TEST(NcwServe, OnlyLoopbackAddressesAreLoopback) {
  for (const char* a : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) EXPECT_TRUE(IsLoopback(a)) << a;
  for (const char* a : {"0.0.0.0", "::", "192.168.1.5", "128.0.0.1", "localhost.example.org", ""})
    EXPECT_FALSE(IsLoopback(a)) << a;
}

TEST(NcwServe, TokensCompareWhole) {
  EXPECT_TRUE(SameToken("abc123", "abc123"));
  // A token cut short and one with a byte too many both fail, so a common beginning is not enough.
  EXPECT_FALSE(SameToken("abc12", "abc123"));
  EXPECT_FALSE(SameToken("abc1234", "abc123"));
  EXPECT_FALSE(SameToken("abd123", "abc123"));
  EXPECT_FALSE(SameToken("", "")) << "no token admits nobody";
  // The explicit length keeps the NUL as a fourth byte. A comparison that stopped at the NUL would
  // see "abc" on both sides and accept it.
  EXPECT_FALSE(SameToken(std::string("abc\0", 4), "abc"));
}

// The second argument is the directory in which ncw-serve-token is looked for. The line end, LF or
// CR LF, is not part of the token.
TEST(NcwServe, TheTokenFromItsFileOrTheCredential) {
  test::TempDir d;
  test::WriteHostFile(d / "token", "from-the-file\n");
  test::WriteHostFile(d / "ncw-serve-token", "from-systemd\r\n");
  test::WriteHostFile(d / "empty", "\n");
  ServeOptions o;
  std::string why;
  o.tokenFile = (d / "token").string();
  EXPECT_EQ(FindToken(o, d.path().c_str(), why), "from-the-file") << "the file named comes first";
  EXPECT_EQ(why, "");
  o.tokenFile.clear();
  EXPECT_EQ(FindToken(o, d.path().c_str(), why), "from-systemd");
  EXPECT_EQ(FindToken(o, nullptr, why), "");
  // A credential that is absent is no error and leaves why empty, while a token file named in the
  // options must be readable and hold a token.
  EXPECT_EQ(FindToken(o, (d / "none").c_str(), why), "") << "no such credential: none";
  EXPECT_EQ(why, "");
  o.tokenFile = (d / "empty").string();
  EXPECT_EQ(FindToken(o, nullptr, why), "");
  EXPECT_NE(why.find("holds no token"), std::string::npos) << why;
  // Emptied so that the next message can be told from the one just found.
  why.clear();
  o.tokenFile = (d / "missing").string();
  EXPECT_EQ(FindToken(o, nullptr, why), "");
  EXPECT_NE(why.find("cannot be read"), std::string::npos) << why;
}

}  // namespace
}  // namespace ncw::cli
