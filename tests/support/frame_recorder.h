// A display that keeps a copy of every frame shown, so a test can look at
// screens that stand only during a pause (loading messages, error screens).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/screen.h"

namespace ncw::test {

class FrameRecorder : public Display {
 public:
  void Present(const Screen& screen) override {
    frames.push_back(screen);
    if (onPresent) onPresent(screen);
  }
  bool Monochrome() const override { return false; }
  // Whether any frame showed `text` (CP437) at row, col.
  bool Showed(int row, int col, const std::string& text) const {
    for (const auto& f : frames)
      if (f.Text(row, col, static_cast<int>(text.size())) == text) return true;
    return false;
  }
  std::vector<Screen> frames;
  std::function<void(const Screen&)> onPresent;
};

}  // namespace ncw::test
