#include "platform/platform.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace ncw {
namespace {

bool StillReadable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  return ::poll(&pfd, 1, 0) > 0;
}

}  // namespace

uint16_t Platform::EquipmentWord() const {
  // Two floppy drives, one printer port; display bits 4-5: 0x30 monochrome, 0x20 colour 80x25.
  uint16_t word = 0x0041;
  word |= (display && display->Monochrome()) ? 0x30 : 0x20;
  return word;
}

void Platform::NoticeForShell(const std::string& text) {
  if (std::find(shellNotices.begin(), shellNotices.end(), text) == shellNotices.end()) shellNotices.push_back(text);
}

void Platform::Present() {
  if (!display) return;
  if (screen.Version() == shownVersion_) return;
  display->Present(screen);
  shownVersion_ = screen.Version();
  shownAtMs_ = clock ? clock->GlanceMillis() : 0;
  shownOnce_ = true;
}

void Platform::PresentIfDue() {
  if (!display || screen.Version() == shownVersion_) return;
  if (shownOnce_ && clock && clock->GlanceMillis() - shownAtMs_ < kFrameMs) return;
  Present();
}

bool Platform::FrameDue() const { return !shownOnce_ || !clock || clock->GlanceMillis() - shownAtMs_ >= kFrameMs; }

Key Platform::Adjust(Key k) const {
  if ((keyboardFlags & kCapsLockBit) && k.ch >= 'a' && k.ch <= 'z') k.ch = static_cast<uint8_t>(k.ch - 'a' + 'A');
  return k;
}

void Platform::Take(const Key& k) {
  if (trapsOn_ && k.IsExt() && traps_.count(k.scan)) throw KeyTrapped{k.scan};
  pending_.push_back(k);
}

void Platform::SetTrap(uint8_t scan, bool on) {
  if (on)
    traps_.insert(scan);
  else
    traps_.erase(scan);
}

std::optional<Key> Platform::Inkey() {
  PresentIfDue();
  Key k;
  while (keys && keys->Next(k, 0)) Take(k);
  if (pending_.empty()) return std::nullopt;
  Key front = pending_.front();
  pending_.pop_front();
  return Adjust(front);
}

Key Platform::ReadKey() {
  Present();
  if (pending_.empty()) {
    Key k;
    // A blocking read; a scripted source ends the session here when it runs out.
    while (pending_.empty()) {
      if (keys->Next(k, -1)) Take(k);
    }
  }
  Key front = pending_.front();
  pending_.pop_front();
  return Adjust(front);
}

void Platform::FlushKeys() {
  pending_.clear();
  if (keys) keys->Discard();
}

void Platform::Wait(int64_t ms) {
  if (ms >= kFrameMs)
    Present();
  else
    PresentIfDue();
  if (ms <= 0) return;
  int64_t end = clock->Millis() + ms;
  for (;;) {
    int64_t left = end - clock->Millis();
    if (left <= 0) break;
    if (!keys) {
      clock->SleepMs(left);
      continue;
    }
    Key k;
    if (keys->Next(k, static_cast<int>(std::min<int64_t>(left, INT32_MAX)))) Take(k);
  }
}

bool Platform::WaitForInput(SerialPort* port, int64_t ms, bool keysToo) {
  Present();
  if ((keysToo && !pending_.empty()) || (port && port->Waiting() > 0)) return true;
  const int64_t end = clock->Millis() + ms;
  int fd = port ? port->InputFd() : -1;
  for (;;) {
    const int64_t now = clock->Millis();
    if (now >= end) return false;
    int64_t slice = end - now;
    if (port) {
      const int64_t due = port->MsUntilInput();
      if (due >= 0) slice = std::min(slice, std::max<int64_t>(due, 1));
    }
    Key k;
    if (keys && keys->NextOrInput(k, static_cast<int>(slice), fd)) {
      Take(k);
      if (keysToo) return true;
      continue;
    }
    if (!keys && slice > 0) clock->SleepMs(slice);
    if (port && port->Waiting() > 0) return true;
    // Readable with nothing to read (a line that hung up): sleep out the rest
    // on the keyboard alone. A port that took only bytes of its own protocol
    // off the descriptor has left it quiet, and keeps it.
    if (fd >= 0 && clock->Millis() < end && StillReadable(fd)) {
      if (port->Waiting() > 0) return true;
      fd = -1;
    }
  }
}

int64_t Platform::Scaled(int64_t ms) const {
  if (pauseScale >= 1.0 || ms <= 0) return ms;
  return static_cast<int64_t>(std::llround(static_cast<double>(ms) * pauseScale));
}

void Platform::Pause(int64_t ms) {
  if (ms >= kFrameMs) Present();  // a long pause shows the screen even when scaled short
  Wait(Scaled(ms));
}

void Platform::Sound(int hz, int ms) {
  Present();
  if (speaker) speaker->Tone(hz, static_cast<int>(Scaled(ms)));
}

}  // namespace ncw
