/*
 * Carries a running transfer's events to the scanning screen, the activity log and the status
 * record. Log entries reach the last two together through LogHostEvent, while progress goes
 * through NoteProgress alone. No method returns a result, so a transfer isn't told of a failed log
 * write.
 */
#include "dnc/transfer_observer.h"

#include <string>

#include "common/text.h"
#include "dnc/host.h"
#include "dnc/status.h"
#include "dnc/transfers.h"
#include "platform/errors.h"

namespace ncw {

void HostObserver::Delaying(int) {
  Screen& s = h_.p->screen;
  s.PrintLine();
  s.PrintLine(kDelayText);
  s.PrintLine();
}

void HostObserver::Accepting(int port) {
  Screen& s = h_.p->screen;
  s.PrintLine();
  s.PrintLine(std::string(kAcceptText) + NumText(port));
}

void HostObserver::LineSent(int, std::string_view line) { h_.p->screen.PrintLine(line); }

void HostObserver::LineReceived(int, std::string_view line) { h_.p->screen.PrintLine(line); }

void HostObserver::Logged(int port, LogCode code, std::string_view number) {
  LogFacts facts;
  facts.port = port;
  facts.programNumber = std::string(number);
  // The entry is attempted every time, but only the first error is kept: after a 5, a later 7
  // leaves 5 standing.
  if (const int err = LogHostEvent(h_, code, facts); err != kOk && h_.lostLogError == kOk) h_.lostLogError = err;
}

void HostObserver::LoggedBlock(int port, LogCode code, std::string_view number, std::string_view block) {
  LogFacts facts;
  facts.port = port;
  facts.programNumber = std::string(number);
  // The block travels as the entry's argument, beside the program number.
  facts.argument = std::string(block);
  if (const int err = LogHostEvent(h_, code, facts); err != kOk && h_.lostLogError == kOk) h_.lostLogError = err;
}

void HostObserver::Stored(int, std::string_view) {}

void HostObserver::Progress(int port, const TransferProgress& progress) {
  NoteProgress(h_, port, progress.receiving ? PortActivity::Receiving : PortActivity::Sending, progress.program,
               progress.unit, progress.done, progress.total, progress.block, progress.heldMs);
}

}  // namespace ncw
