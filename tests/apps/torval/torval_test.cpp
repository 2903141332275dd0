// The DNC host from its start: DNCDATA found or not, the link opened or not,
// the sweep over the ports, then the scanning loop until the operator exits.
#include <gtest/gtest.h>

#include "common/ui.h"
#include "dnc/activity_log.h"
#include "dnc/controller.h"
#include "dnc/dnc_rig.h"
#include "dnc/scan.h"
#include "dnc/startup.h"

namespace ncw {
namespace {

using test::ControllerLine;
using test::DncData;
using test::Joined;
using test::Rig;

// Runs RunTorval on a simulated platform with two fake serial lines and a scripted keyboard. A
// test lays out its disk files and queues its keys first, then calls Run once and judges the
// status, the opens and polls the lines recorded, and the files on disk. What stands on the screen
// only during the run is looked at from inside it, by checks queued between the keys or by onPoll.
// The lines are declared after the rig because their constructors take its clock.
struct TorvalRig {
  TorvalRig() {
    rig.p.com1 = &com1;
    rig.p.com2 = &com2;
  }
  Rig rig;
  ControllerLine com1{rig.clock};
  ControllerLine com2{rig.clock};
  std::string report;
  int Run() {
    // Neither 0 nor 1, so a run that ends before RunTorval returns cannot pass for either result.
    int status = -1;
    EXPECT_EQ(rig.Run([&](Platform& p) { status = RunTorval(p, report); }), Rig::End::Returned);
    return status;
  }
};

TEST(Torval, DncDataNotFoundThenEscEnds) {
  TorvalRig t;
  t.rig.keys.Check([&] {
    EXPECT_EQ(t.rig.At(10, CentreColumn(kNotFoundText.size()), kNotFoundText.size()), std::string(kNotFoundText));
    EXPECT_EQ(t.rig.At(12, CentreColumn(kRestartText.size()), kRestartText.size()), std::string(kRestartText));
    EXPECT_EQ(t.rig.ErrorTones(), 1);
  });
  t.rig.keys.Press(keys::Esc());
  EXPECT_EQ(t.Run(), 1);
  EXPECT_TRUE(t.com1.opens().empty());
}

TEST(Torval, NotFoundRestartsOnAnyKeyAndFindsItOnAnotherDrive) {
  TorvalRig t;
  const auto b = t.rig.AddDrive('B');
  t.rig.File("MESSAGES", "Welcome\r\n");
  // Drive B gets DNCDATA only once the first search has failed, so the single error tone counted
  // at the end belongs to that search and the restart must have found the file.
  t.rig.keys.Check([&] { test::WriteHostFile(b / "DNCDATA", Joined(DncData(3))); });
  t.rig.keys.Press(Key::Char('x'));
  t.rig.keys.Polled(1, Key::Char('1'));  // the messages: a key wait to look at the screen
  t.rig.keys.Check([&] {
    EXPECT_EQ(t.rig.At(3, 31, 22), "RS-232 PORT CONTROLLER");
    EXPECT_EQ(t.rig.At(25, 5, 70), std::string(kScanLegend));
    EXPECT_EQ(t.rig.At(14, 7, 7), "Welcome");
  });
  t.rig.keys.Press(keys::Esc());
  t.rig.keys.Polled(1, Key::Char('3'));
  std::string sweep;
  uint8_t blink = 0;
  t.com1.onPoll = [&](int) {
    // Taken early in the sweep, because the row may have been repainted by the time Run returns.
    if (t.com1.polls.size() == 1) {
      sweep = t.rig.At(20, 17, 46);
      blink = t.rig.AttrAt(20, 50);
    }
  };
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(sweep, "  Configuring port controller -- please wait  ");
  EXPECT_EQ(blink, 0x87) << "blinking white on black";
  EXPECT_EQ(t.rig.ErrorTones(), 1);
  ASSERT_EQ(t.com1.opens().size(), 1u);
  EXPECT_EQ(t.com1.opens()[0].baud, 9600);
  EXPECT_EQ(t.com1.opens()[0].parity, 'N');
  // The sweep over all eight ports, 1000 units each, then the loop from port 1.
  ASSERT_GE(t.com1.polls.size(), 10u);
  // DNCDATA holds only three port records here, yet the sweep goes up to port 8; the ninth poll is
  // the first of the loop.
  EXPECT_EQ(std::vector<int>(t.com1.polls.begin(), t.com1.polls.begin() + 10),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2}));
  EXPECT_FALSE(t.com1.IsOpen()) << "closed at the end";
}

TEST(Torval, TheSecondLineAndItsPort) {
  TorvalRig t;
  std::vector<std::string> lines = DncData(1);
  // The device name is accepted in lower case, and it alone decides which line is opened.
  lines[0] = "com2:4800";
  t.rig.File("DNCDATA", Joined(lines));
  t.rig.keys.Polled(1, Key::Char('3'));
  EXPECT_EQ(t.Run(), 0);
  EXPECT_TRUE(t.com1.opens().empty());
  ASSERT_EQ(t.com2.opens().size(), 1u);
  EXPECT_EQ(t.com2.opens()[0].baud, 4800);
}

TEST(Torval, ALinkThatCannotBeOpenedEndsWithAReport) {
  struct Case {
    std::string line1;
    int openError;
    std::string says;
  };
  for (const Case& c :
       {Case{"COM1:9600", 68, "device unavailable (error 68)"}, Case{"COM3:9600", 0, "bad file name (error 64)"},
        Case{"COM1:fast", 0, "bad file name (error 64)"}}) {
    TorvalRig t;
    std::vector<std::string> lines = DncData(2);
    lines[0] = c.line1;
    t.rig.File("DNCDATA", Joined(lines));
    if (c.openError) t.com1.FailNextOpen(c.openError);
    EXPECT_EQ(t.Run(), 1) << c.line1;
    EXPECT_NE(t.report.find("(" + c.line1 + ") cannot be opened: " + c.says), std::string::npos) << t.report;
  }
}

TEST(Torval, MorePortRecordsThanTheTablesHoldAreTold) {
  TorvalRig t;
  // One record more than the eight ports of the sweep.
  t.rig.File("DNCDATA", Joined(DncData(9)));
  t.rig.keys.Check([&] { EXPECT_NE(t.rig.Row(10).find("DNCDATA holds 9 port records"), std::string::npos); });
  t.rig.keys.Press(keys::Esc());
  EXPECT_EQ(t.Run(), 1);
  EXPECT_TRUE(t.com1.opens().empty());
}

TEST(Torval, ASimulatedRequestThroughTheWholeProgram) {
  TorvalRig t;
  t.rig.File("DNCDATA", Joined(DncData(2, "ACTIVITY")));
  t.rig.keys.Polled(1, Key::Char('2'));
  t.rig.keys.Polled(1, Key::Char('2'));
  std::string time;
  t.rig.keys.Type("F");
  // The time is read just before Enter, since the simulated clock moves on with the run and the
  // log line must carry the time of the request.
  t.rig.keys.Check([&] { time = t.rig.clock.Time(); });
  t.rig.keys.Press(keys::Enter());
  t.rig.keys.Polled(1, keys::Esc());
  t.rig.keys.Polled(1, Key::Char('3'));
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(t.rig.Read("ACTIVITY"),
            "Port 2:Finish of cycle :     " + std::string(8, ' ') + "06-15-1987  " + time + "\r\n");
}

// The recovery runs before the fatal-error handler is in force; its disk
// error is shown by the handler once the scanning screen stands.
TEST(Torval, ARecoveryTheDiskFailsIsShownOnceScanningRuns) {
  TorvalRig t;
  t.rig.File("DNCDATA", Joined(DncData(2)));
  const std::string left = ".ncw-4711." + test::GoneWriterTag();
  t.rig.File(left, "half");
  // Armed before Run, so that the fault meets the recovery of the leftover file and not a later
  // disk access.
  t.rig.dos->InjectStepFault(kDiskMediaError);
  std::string warning;
  uint8_t attr = 0;
  t.com1.onPoll = [&](int) {
    // The poll after the sweep's last one, which is the first of the scanning loop; the warning is
    // due on the screen by then.
    if (t.com1.polls.size() == kMaxDncPorts + 1) {
      warning = t.rig.At(kDiskWarningRow, kDiskWarningCol, DiskWarningText("").size());
      attr = t.rig.AttrAt(kDiskWarningRow, kDiskWarningCol);
    }
  };
  t.rig.keys.Polled(2, Key::Char('3'));
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(warning, DiskWarningText(""));
  EXPECT_EQ(attr, kDiskWarningAttr);
  EXPECT_TRUE(t.rig.Has(left));  // left for the next start
}

}  // namespace
}  // namespace ncw
