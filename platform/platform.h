// The PC as the programs see it: one plain record that bundles the screen, the
// keyboard, the clock, the speaker, the drives, the printer, the serial ports
// and program start. The real one is opened by OpenHostPlatform (host.h); tests
// build one from test doubles (tests/support/rig.h).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "platform/serial.h"

namespace ncw {

// Thrown from a key poll or a wait when a trapped key arrives; caught by the
// loop that owns the trap, so the interrupted work is unwound.
//
// Design note: who throws is Take, under every key poll and wait, and only
// while traps are enabled; who catches is the one loop that set the traps
// (the DNC host's RunDncHost, for F9 and F10). An exception because the key
// can come in any wait, deep inside a scanning pass or a request being
// served, and that work is abandoned whole, never resumed: a result would
// have to be passed up through every wait and every caller of one. Work that
// must not be cut off halfway (a transfer in progress) turns the traps off
// for its length with EnableTraps(false).
struct KeyTrapped {
  uint8_t scan;
};

struct Platform {
  Screen screen;
  Display* display = nullptr;
  KeySource* keys = nullptr;
  Clock* clock = nullptr;
  Speaker* speaker = nullptr;
  Dos* dos = nullptr;
  Printer* printer = nullptr;
  Launcher* launcher = nullptr;
  SerialPort* com1 = nullptr;
  SerialPort* com2 = nullptr;

  // Who this program is among the hosts of a shared data disk: the host's
  // name (NCW_HOST_NAME, else the system's), its process id, and whether the
  // activity log is shared with other hosts (NCW_SHARED_LOG=1), so that each
  // entry names the host that wrote it. A process id of 0 (the tests' rig
  // unless a test sets one): no status record is kept.
  struct Identity {
    std::string hostName = "HOST";
    long processId = 0;
    bool sharedLog = false;
  };
  Identity identity;

  // BIOS keyboard flag byte, bit 6: Caps Lock. While it is set, letters arrive
  // as capitals whatever case the terminal sends: a terminal cannot tell Shift
  // from the user's own Caps Lock, and the screens that set the bit expect
  // capitals. The bit counts when a key is handed to the program.
  static constexpr uint8_t kCapsLockBit = 0x40;
  uint8_t keyboardFlags = 0;
  // A host directory that keeps a picture (PNG) of every plot run that
  // completes; empty: none are kept.
  std::string plotPictureDir;
  // Where the installed sample disk (with its DNCDATA) is, for a program
  // that tells the operator where to find one.
  std::string sampleDiskDir;
  // The factor of every fixed pause and tone, 1 in use. A testing aid
  // (NCW_DELAY_SCALE) makes it smaller; it never changes what is sent,
  // stored or shown.
  double pauseScale = 1.0;
  int64_t Scaled(int64_t ms) const;
  // Messages for the shell, written to stderr once the terminal has been
  // restored (each one once).
  std::vector<std::string> shellNotices;
  void NoticeForShell(const std::string& text);

  // BIOS equipment word: bits 4-5 are 0x30 on a monochrome adapter, 0x20 on colour.
  uint16_t EquipmentWord() const;
  bool ColourAdapter() const { return (EquipmentWord() & 0x30) != 0x30; }

  // Keyboard. Inkey never waits; ReadKey waits (sleeping) for the next key;
  // FlushKeys discards every pending key. ReadKey shows the screen first;
  // Inkey, the key look of running work, shows it at most every kFrameMs.
  std::optional<Key> Inkey();
  Key ReadKey();
  void FlushKeys();

  // Keyboard event traps, noticed at every key poll and every wait.
  void SetTrap(uint8_t scan, bool on);
  void EnableTraps(bool on) { trapsOn_ = on; }
  bool TrapsEnabled() const { return trapsOn_; }

  // Shows the screen now if it changed since it was last shown.
  void Present();
  // While work runs the screen is brought up to date at most this often.
  static constexpr int64_t kFrameMs = 33;
  // Whether the next look at the keyboard would show the screen: running
  // work writes its status texts only then.
  bool FrameDue() const;
  // A wait of its nominal length; it sleeps, and notices trapped keys. A wait
  // of a frame or longer shows the screen first; a shorter one is part of
  // running work and shows it only when a frame is due.
  void Wait(int64_t ms);
  // A fixed pause of the programs' own (a title shown for a while, the rest
  // after an error tone, the host's settling waits): a Wait of ms times
  // pauseScale. Line timing (pacing, flow-control time-outs) uses Wait.
  void Pause(int64_t ms);
  // Sleeps until a key is typed (unless !keysToo), `port` (may be null) has
  // input waiting, or ms have passed. True when a key or input is there; keys
  // stay for Inkey. Trapped keys are noticed as in every wait.
  bool WaitForInput(SerialPort* port, int64_t ms, bool keysToo = true);
  // Shows the screen, then sounds the tone for ms times pauseScale.
  void Sound(int hz, int ms);

  SerialPort* Com(int n) const { return n == 2 ? com2 : com1; }

 private:
  Key Adjust(Key k) const;  // Caps Lock
  void PresentIfDue();      // Present, once kFrameMs have passed since the last
  void Take(const Key& k);  // into pending, or throws KeyTrapped
  std::deque<Key> pending_;
  std::set<uint8_t> traps_;
  bool trapsOn_ = false;
  uint64_t shownVersion_ = ~0ull;
  int64_t shownAtMs_ = 0;
  bool shownOnce_ = false;
};

}  // namespace ncw
