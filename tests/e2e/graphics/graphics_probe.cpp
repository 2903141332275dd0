// A test-only program: a graphics-mode screen through the real terminal
// backend (a diagonal line, a box and text over the plane), then the text
// screen again with the key that ended graphics mode.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/host.h"

int main() {
  std::unique_ptr<ncw::HostPlatform> host;
  try {
    host = ncw::OpenHostPlatform();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "graphics_probe: cannot use this terminal: %s\n", e.what());
    return 1;
  }
  ncw::Platform& p = host->p;
  ncw::Screen& s = p.screen;
  s.SetGraphicsMode(true);
  s.Line(0, 0, 639, 199);
  s.Box(100, 40, 540, 160);
  s.PutText(1, 1, "GRAPHICS PROBE");
  s.PutText(25, 60, "ROW 25");
  // 'm' moves the cursor (the picture stays as it is), 'd' adds a dot, 'l'
  // draws a line through the text of row 1; any other key goes on to the
  // text screen.
  ncw::Key k;
  for (int x = 320;; x += 2) {
    k = p.ReadKey();
    if (k.ch == 'm')
      s.Locate(12, x / 8);
    else if (k.ch == 'd')
      s.SetPixel(x, 20, true);
    else if (k.ch == 'l')
      s.Line(0, 4, 639, 4);
    else
      break;
  }
  s.SetGraphicsMode(false);
  s.Cls();
  s.PutText(1, 1, "TEXT MODE");
  s.PutText(3, 1, std::string("KEY ") + static_cast<char>(k.IsExt() ? '?' : k.ch));
  p.ReadKey();
  ncw::CloseHostTerminal(*host);
  return 0;
}
