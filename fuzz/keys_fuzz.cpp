// The terminal key decoder. Input: the bytes a terminal sends; every byte
// 0xFF in it marks where one read ends and the next begins (the byte itself
// is kept, as a terminal may send it). Bytes read in pieces must give the
// same keys as the same bytes read at once.
#include "fuzz_support.h"
#include "platform/keys.h"
#include "platform/terminal.h"

namespace {

using namespace ncw;

KeyDecoder MakeDecoder() {
  KeyDecoder d;
  // Sequences as terminfo adds them besides the built-in table.
  d.AddSequence("\x1bOP", keys::F(1));
  d.AddSequence("\x1b[11~", keys::F(1));
  d.AddSequence("\x1b[[A", keys::F(1));
  d.AddSequence("\x1b[Z", Key::Ext(keys::kShiftTab));
  return d;
}

void CheckKeys(const std::vector<Key>& keys) {
  for (const Key& k : keys) FUZZ_CHECK(k.ch == 0 || k.scan == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::AsText(data, size);

  // Built once: a decoder holds nothing after a timeout.
  static KeyDecoder whole = MakeDecoder(), pieces = MakeDecoder();
  FUZZ_CHECK(!whole.Holding() && !pieces.Holding());
  std::vector<Key> all;
  whole.Feed(bytes, all);
  whole.Timeout(all);
  FUZZ_CHECK(!whole.Holding());
  CheckKeys(all);

  std::vector<Key> got;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\xff', pos);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    pieces.Feed(bytes.substr(pos, end - pos), got);
    pos = end;
  }
  pieces.Timeout(got);
  FUZZ_CHECK(!pieces.Holding());
  FUZZ_CHECK(got == all);

  // Every key decoded from a byte or more: never more keys than bytes.
  FUZZ_CHECK(all.size() <= bytes.size());
  return 0;
}
