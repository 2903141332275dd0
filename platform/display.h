// Display backends: they show the Screen model to a person (terminal) or keep
// nothing (headless, where tests read the model directly).
#pragma once

#include "platform/result.h"

#include <string>

namespace ncw {

class Screen;

class Display {
 public:
  virtual ~Display() = default;
  // Shows the current frame; sends only what changed since the last one.
  virtual void Present(const Screen& screen) = 0;
  virtual bool Monochrome() const = 0;
  virtual void Bell() {}
};

class HeadlessDisplay : public Display {
 public:
  explicit HeadlessDisplay(bool monochrome = false) : monochrome_(monochrome) {}
  void Present(const Screen&) override { ++presents; }
  bool Monochrome() const override { return monochrome_; }
  void Bell() override { ++bells; }
  bool monochrome_;
  int presents = 0;
  int bells = 0;
};

// Writes the graphics screen as a PNG (white dots on black), the text over
// the plane as the screen shows it, making its directory when there is none.
// Returns 0 or an error number.
Status WritePlanePng(const Screen& screen, const std::string& hostPath);

}  // namespace ncw
