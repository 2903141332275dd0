#include "common/ui.h"

#include "common/text.h"

namespace ncw {

Key WaitKey(Platform& p) {
  p.FlushKeys();
  return p.ReadKey();
}

void ErrorPause(Platform& p) {
  p.Sound(kErrorToneHz, kErrorToneMs);
  p.Wait(500);
}

void Beep(Platform& p) { p.Sound(kBeepHz, kBeepMs); }

char AskYesNo(Platform& p) {
  p.FlushKeys();
  for (;;) {
    Key k = p.ReadKey();
    if (k.Is('Y') || k.Is('y')) return 'Y';
    if (k.Is('N') || k.Is('n')) return 'N';
  }
}

std::string LineInput(Platform& p, std::string_view prompt, size_t maxLen) {
  Screen& s = p.screen;
  s.Print(prompt);
  int row = s.CursorRow(), col = s.CursorCol();
  std::string text;
  bool cursorWas = s.CursorVisible();
  for (;;) {
    s.Locate(row, col + static_cast<int>(text.size()));
    s.ShowCursor(true);
    Key k = p.ReadKey();
    if (k.IsExt()) continue;
    if (k.ch == 13) break;
    if (k.ch == 8) {
      if (!text.empty()) {
        text.pop_back();
        s.PutText(row, col + static_cast<int>(text.size()), " ");
      }
      continue;
    }
    if (k.ch == 27) {
      s.PutText(row, col, Spaces(static_cast<int>(text.size())).c_str());
      text.clear();
      continue;
    }
    if (k.ch < 32) continue;
    if (text.size() >= maxLen || col + static_cast<int>(text.size()) > kCols) {
      Beep(p);
      continue;
    }
    s.PutText(row, col + static_cast<int>(text.size()), std::string(1, static_cast<char>(k.ch)));
    text += static_cast<char>(k.ch);
  }
  s.ShowCursor(cursorWas);
  s.Locate(row, col + static_cast<int>(text.size()));
  return text;
}

std::string LineInputAt(Platform& p, int row, int col, std::string_view prompt, size_t maxLen) {
  p.screen.Locate(row, col);
  return LineInput(p, prompt, maxLen);
}

void ShowIoError(Platform& p, int error, bool toProgram) {
  p.screen.PutText(10, 33, "I/O ERROR #" + NumText(error));
  p.screen.PutText(12, 26, toProgram ? "PRESS ANY KEY TO RETURN TO PROGRAM" : "PRESS ANY KEY TO RETURN TO MENU");
  ErrorPause(p);
  WaitKey(p);
}

int CentreColumn(size_t length) { return static_cast<int>(40 - static_cast<double>(length) / 2); }

}  // namespace ncw
