// A drip feed: a program sent to a machine that runs it as it comes in, so
// that it may be far larger than the control's memory. It is one transfer,
// sent as the file is read, through the same line sender as a T request;
// what differs is that the machine may hold the line with XOFF as long as it
// wants, that ESC at the host ends it, and that it may start at a block
// (a restart after a broken tool) with the words in force there sent first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dnc/host.h"
#include "dnc/request.h"
#include "dnc/transfers.h"

namespace ncw {

// The block number of a block: its N word as written ("N0500"), after a
// leading block delete "/"; empty when the block begins with no N word.
std::string BlockNumberOf(std::string_view block);
// Whether two N words name the same block (N500 and N0500 do).
bool SameBlockNumber(std::string_view a, std::string_view b);

// The words in force after the blocks taken so far: the last T word, work
// offset G54-G59, and of the modal G groups the last motion (G0-G3), plane
// (G17-G19), units (G20, G21), distance (G90, G91) and feed mode (G93-G95),
// and the last S and F. Comments in parentheses and after ";" are no words.
class RestartWords {
 public:
  void Take(std::string_view block);
  // The blocks that put them in force again, each group as it was written:
  // units, plane, distance, feed mode and work offset in one block, then the
  // tool, then motion, S and F. None for a group never met.
  std::vector<std::string> Preamble() const;

 private:
  std::string tool_, offset_, motion_, plane_, units_, distance_, feedMode_, speed_, feed_;
};

// The texts a drip feed shows: the words on row 25 while it runs.
constexpr int kDripRow = 25;
std::string DripWords(std::string_view number, std::string_view block, uint64_t done, uint64_t total, int64_t heldMs);

// Feeds program `request.programNumber` from the port's send drive. Without a
// start block: what a T request sends. With one: the end of block, "%", the
// restart words (RestartWords, when the request asks for them) of the blocks
// before it, then the program from that block on, and "%". A missing program
// is answered as for a T request; a start block the program does not hold
// with "(BLOCK N500 NOT IN PROGRAM 0012)" and "%" (logged). ESC at the host
// ends the feed, logged with the last block sent (HostTransferEnd::Ended).
HostTransferResult DripFeed(DncHost& h, const DripRequest& request, int port, TransferObserver& observer);
HostTransferResult DripFeed(DncHost& h, const DripRequest& request, int port);

}  // namespace ncw
