// The received-byte path of a load in all six tape codes. Input: one byte
// that picks the code, then the bytes as they come off the line.
#include "fuzz_support.h"
#include "tapeio/load.h"

namespace {

using namespace ncw;

// A stored character never is a double quote or a control character; the one
// control character a stored line may hold is the continuation mark (at its
// end, for a received text line).
void CheckStoredLine(const std::string& line, size_t longest, bool markOnlyAtEnd) {
  FUZZ_CHECK(line.size() <= longest);
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<uint8_t>(line[i]);
    FUZZ_CHECK(c != '"');
    if (c == kContinuationMark && (!markOnlyAtEnd || i + 1 == line.size())) continue;
    FUZZ_CHECK(c == 0 || c >= 32);
  }
}

void LineCode(int code, std::string_view bytes) {
  LineReceiver r = MakeLineReceiver(code);
  FUZZ_CHECK(r.code == code && !r.lineEnds.empty());
  size_t newLines = 0;
  for (char ch : bytes) {
    LineStep step = TakeLineByte(r, static_cast<uint8_t>(ch));
    FUZZ_CHECK(step.echo >= -1 && step.echo <= 255 && step.echo != 0);
    newLines += step.newLine;
    // A 65th character waits there until the next byte shows whether the line goes on.
    FUZZ_CHECK(r.lineBuffer.size() <= kReceivedLineLength + 1);
    if (step.complete) {
      FUZZ_CHECK(r.storedAny);
      break;
    }
  }
  FUZZ_CHECK(newLines == r.lines.size());
  for (const std::string& line : r.lines) {
    FUZZ_CHECK(!line.empty());
    CheckStoredLine(line, kReceivedLineLength + 2, true);
    // Only a full line ends with the mark.
    FUZZ_CHECK(line.back() != kContinuationMark || line.size() > kReceivedLineLength);
    for (char c : line) FUZZ_CHECK(c != 0);
  }
  FUZZ_CHECK(r.storedAny || (r.lines.empty() && r.lineBuffer.empty()));
}

// The binary code keeps the bytes as they came: the received data less the
// tape feed before it and the ten zeros that end it, nothing substituted.
void BinaryCode(std::string_view bytes) {
  BinaryReceiver r;
  size_t taken = 0;
  bool complete = false;
  for (char ch : bytes) {
    ++taken;
    if ((complete = TakeBinaryByte(r, static_cast<uint8_t>(ch)))) break;
  }
  FUZZ_CHECK(r.bytes.size() <= taken);
  if (complete) FUZZ_CHECK(!r.bytes.empty());
  if (!r.bytes.empty()) {
    FUZZ_CHECK(r.bytes.front() != 0);
    FUZZ_CHECK(r.bytes.back() != 0);
    // What was kept stands in the input as it is, after the feed.
    const size_t start = bytes.find_first_not_of('\0');
    FUZZ_CHECK(start != std::string_view::npos);
    FUZZ_CHECK(bytes.substr(start, r.bytes.size()) == r.bytes);
  }
  // The stored file is read like any program file.
  (void)ParseProgram(r.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int code = data[0] % kTapeCodeCount + 1;
  std::string_view bytes = fuzz::AsText(data + 1, size - 1);
  if (code == kTapeBinary)
    BinaryCode(bytes);
  else
    LineCode(code, bytes);
  return 0;
}
