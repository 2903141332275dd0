// Display backends: they show the Screen model to a person (terminal) or keep
// nothing (headless, where tests read the model directly).
#pragma once

#include "platform/result.h"

#include <cstdint>
#include <string>
#include <vector>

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

// The graphics planes of screens laid over each other as one colour PNG
// (without their text): a pixel lit in one plane only takes that layer's
// colour, one lit in several is white, the rest black.
struct Rgb {
  uint8_t r = 255, g = 255, b = 255;
};
struct PlaneLayer {
  const Screen* screen = nullptr;
  Rgb colour;
};
Status PlanesPng(const std::vector<PlaneLayer>& layers, std::string& png);

}  // namespace ncw
