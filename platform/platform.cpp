#include "platform/platform.h"

namespace ncw {

uint16_t Platform::EquipmentWord() const {
  // Two floppy drives, one printer port; display bits 4-5: 0x30 monochrome, 0x20 colour 80x25.
  uint16_t word = 0x0041;
  word |= (display && display->Monochrome()) ? 0x30 : 0x20;
  return word;
}

void Platform::Present() {
  if (!display) return;
  if (screen.Version() == shownVersion_) return;
  display->Present(screen);
  shownVersion_ = screen.Version();
}

Key Platform::Adjust(Key k) const {
  if ((keyboardFlags & kCapsLockBit) && k.ch >= 'a' && k.ch <= 'z')
    k.ch = static_cast<uint8_t>(k.ch - 'a' + 'A');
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
  Present();
  Key k;
  while (keys && keys->Next(k, 0)) Take(k);
  if (pending_.empty()) return std::nullopt;
  Key front = pending_.front();
  pending_.pop_front();
  return Adjust(front);
}

Key Platform::ReadKey() {
  if (pending_.empty()) {
    Present();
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
  Present();
  if (ms <= 0) return;
  int64_t end = clock->Millis() + ms;
  for (;;) {
    int64_t left = end - clock->Millis();
    if (left <= 0) break;
    Key k;
    if (keys && keys->Next(k, static_cast<int>(left))) {
      Take(k);
    }
  }
}

void Platform::Sound(int hz, int ms) {
  Present();
  if (speaker) speaker->Tone(hz, ms);
}

}  // namespace ncw
