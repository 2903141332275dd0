// The DNC host's side of the RS-232 port controller: its picture on the
// screen, selecting and polling a machine port, the character pacing of the
// port pairs, the output flow control every character goes through, and the
// sweep that empties the controller's buffers.
//
// The controller keeps in step with the host like this: the host writes
// DC4 + port digit + CR to select and poll a port; the controller answers the
// poll with whatever that machine sent while it was not selected, every byte
// in its place, then passes the machine's bytes straight through until the
// next DC4 command. Which of them are XON and XOFF the host knows from what
// it is doing: only while it sends. Input still waiting when the host selects
// another port is the port's before, kept for its next turn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dnc/host.h"
#include "platform/platform.h"
#include "platform/result.h"

namespace ncw {

// The picture: a box on rows 1-9 from column 10 to 70, the title, the labels
// of the power lamp and ports 1-8 on row 6, and the lamps on row 8.
constexpr int kLampRow = 8;
constexpr int kPowerLampCol = 16;
constexpr uint8_t kFrameAttr = 6;
constexpr uint8_t kPowerAttr = 2;
constexpr uint8_t kLampAttr = 12;
constexpr uint8_t kLampOff = 177;
constexpr uint8_t kLampOn = 219;
// The lamp of a port (and the digit of its label) stands in column 5 * port + 24.
constexpr int LampColumn(int port) { return 5 * port + 24; }
// Draws the picture with every port lamp off; leaves kNormalAttr.
void DrawControllerPicture(Platform& p);

// Reads and throws away every byte waiting on the line, what was read ahead
// of the selected port and what was kept for every port.
void DiscardInput(DncHost& h);

// The selected port's input: what was read ahead, then the line.
bool InputWaiting(DncHost& h);
// One byte of it within `ms` (0: only one already there). The value is
// whether one came; it is false, too, when the line failed (the status).
Result<bool> ReadInputByte(DncHost& h, int64_t ms, uint8_t& byte);

// At most this much of a machine's input is kept for its next turn.
constexpr size_t kKeptInput = 4096;

// Makes `port` (1-8) the current port: moves the lit lamp to the port, and
// writes the select-and-poll string DC4, the port digit, CR. Input still
// waiting when another port is selected came from the one selected before
// while its port stayed open: it is kept for that port's next turn, which
// takes it before anything the poll brings. Returns 0 or the line's error
// number.
//
// When the port before was open (a byte came after its poll, or the host sent
// it data), its machine may have gone on sending up to the select: what the
// controller had already put on its way still comes after it. Then the host
// writes DC4 and the digit, takes what comes until the line has been quiet
// for kSwitchQuietMs (at most kSwitchLimitMs) as the port before's, and only
// then the poll's CR (see docs/controller.md).
constexpr int64_t kSwitchQuietMs = 50;
constexpr int64_t kSwitchLimitMs = 2000;
constexpr char kDc4 = 20;
std::string SelectString(int port);  // DC4, '0' + port, CR
Status SelectPort(DncHost& h, int port);

// The wait after each character (delay units) for a machine line of this
// baud rate: 110 baud and up 84, 135 68, 300 27, 600 10, 1200 2, 2400 and
// faster 0; below 110 baud 0.
int64_t PacingOfBaud(long baud);
// Fills the pacing of ports 1-8: each pair (1-2, 3-4, 5-6, 7-8) is paced by
// the baud field of its odd-numbered port.
void ComputePacing(DncHost& h);

// Flow control: while CTS (bit 0x10 of the modem status) is low or input is
// waiting, the host reads the machine's XON (17) and XOFF (19), bit 7
// stripped, and waits in 100-unit steps while stopped; still stopped after
// 201 steps (about 20 seconds) the send is given up. A line error while
// reading is ignored. A drip feed's transfer (HostTransfer::drip) has no
// such limit: the hold lasts until XON, or until the operator presses ESC.
constexpr int64_t kFlowWaitUnits = 100;
constexpr int kFlowTries = 200;
enum class SendResult {
  Sent,        // every character was written
  TimedOut,    // the machine held the line stopped; the rest was not sent
  LineFailed,  // writing to the line failed; the status is its error number
  Ended,       // a drip feed the operator ended with ESC; the rest was not sent
};
// Sends the characters one by one with the flow control above and the
// pacing of the transfer's port after each.
// Whether ESC is among the keys typed (the others are dropped); never waits.
bool EscapeTyped(Platform& p);
Result<SendResult> SendRaw(DncHost& h, const HostTransfer& t, std::string_view bytes);

// The sweep that empties the controller's buffers: the picture, "Clearing
// all input buffers" centred on row 15, then each port 1-8 selected with a
// 600-unit wait, everything that comes back thrown away. The current port
// is then 8.
inline constexpr std::string_view kClearingText = "Clearing all input buffers";
constexpr int kClearingRow = 15;
constexpr int64_t kClearWaitUnits = 600;
void ClearBuffers(DncHost& h);

}  // namespace ncw
