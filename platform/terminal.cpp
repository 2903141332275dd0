// The terminal backend: the ncursesw display of the Screen model, the raw
// stdin key source (decoded by KeyDecoder) and the question whether the
// terminal shows sixel graphics.
#include "platform/terminal.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <stdexcept>

#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#else
#include <curses.h>
#include <term.h>
#endif

#include "platform/screen.h"
#include "platform/sixel.h"

namespace ncw {

// ---------------------------------------------------------------------------
// TerminalDisplay

namespace {

volatile sig_atomic_t g_winch = 0;
void OnWinch(int) { g_winch = 1; }

// PC colour order to curses colour numbers.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Writes all of `bytes` to `fd`, waiting in poll() while the terminal takes
// no more. False when the descriptor fails.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd pfd {
        fd, POLLOUT, 0
      };
      poll(&pfd, 1, -1);
      continue;
    }
    return false;
  }
  return true;
}

// Whether terminfo knows the terminal of TERM and it can place the cursor
// (`cup`): a terminal that cannot (TERM=dumb, a printing terminal) would show
// the screens as run-on text. Reads terminfo only and sends nothing.
bool CanAddressCursor() {
  int err = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) return false;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  const bool can = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return can;
}

// The characters the font of a Linux virtual console has (its Unicode map),
// sorted; none where the terminal is no virtual console or does not say.
std::vector<char32_t> ConsoleFontCharacters(int fd) {
  if (fd < 0) return {};
  // Asked with no room, the console says how large its map is.
  struct unimapdesc desc {};
  if (ioctl(fd, GIO_UNIMAP, &desc) == 0 || errno != ENOMEM || desc.entry_ct == 0) return {};
  std::vector<struct unipair> pairs(desc.entry_ct);
  desc.entries = pairs.data();
  if (ioctl(fd, GIO_UNIMAP, &desc) != 0) return {};
  std::vector<char32_t> chars;
  for (size_t i = 0; i < desc.entry_ct && i < pairs.size(); ++i) chars.push_back(pairs[i].unicode);
  std::sort(chars.begin(), chars.end());
  return chars;
}

// One terminal cell as drawn: a code point (or, in the line-drawing set, the
// acsc letter) and the PC attribute.
struct Drawn {
  char32_t ch = 0;
  uint8_t attr = 0;
  bool acs = false;
  bool operator==(const Drawn&) const = default;
};

// Whether the locale's encoding has the character, one column wide: what can
// be written to the terminal as it is.
bool Encodable(char32_t u) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return wcwidth(static_cast<wchar_t>(u)) == 1 && std::wcrtomb(bytes, static_cast<wchar_t>(u), &state) != size_t(-1);
}

}  // namespace

class TerminalDisplay : public Display {
 public:
  TerminalDisplay();
  ~TerminalDisplay() override;
  void Present(const Screen& screen) override;
  bool Monochrome() const override { return mono_; }
  void Bell() override { beep(); }
  // How graphics mode is shown (sixel, or which cells).
  void UseGraphics(GraphicsKind kind) { kind_ = kind; }
  // What this terminal can show of the cells of graphics mode (the
  // terminal's answer about sixel aside).
  GraphicsAbility CellAbility() const;
  // The terminal changed its size: adopt it and draw the last frame again.
  void Resized();
  void Suspend();
  void Resume();
  // Smaller than the 80 x 25 screen: a message stands in its place and typed
  // keys are not taken.
  bool TooSmall() const;

 private:
  void Render();
  void RenderTooSmall();
  void ShowPicture();
  void DropPicture();
  void ReadPixelSize();
  // The terminal's size in cells and pixels, from the terminal itself
  // (stdout may be a pipe).
  bool TerminalSize(struct winsize& ws) const;
  void Compose(std::vector<Drawn>& want, int rows, int cols) const;
  void DrawCell(int row, int col, const Drawn& d);
  // The PC character as this terminal shows it.
  Drawn Shown(uint8_t ch, uint8_t attr) const { return {glyphs_[ch].ch, attr, glyphs_[ch].acs}; }
  // Whether the character can be written to this terminal as it is: the
  // locale encodes it and, on a virtual console, its font has it.
  bool Shows(char32_t u) const {
    return Encodable(u) && (consoleFont_.empty() || std::binary_search(consoleFont_.begin(), consoleFont_.end(), u));
  }
  void ChooseGlyphs();
  void SetCursor(int visibility);
  int PairOf(int fg, int bg) const {
    const int nfg = bright16_ ? 16 : 8;
    return ownPairs_ ? 1 + bg * nfg + fg : bg * nfg + (fg ^ 7);
  }

  SCREEN* term_ = nullptr;
  int ttyFd_ = -1;                     // the controlling terminal, for its size; -1: none, stdout asked
  std::vector<char32_t> consoleFont_;  // on a virtual console, what its font has
  struct sigaction oldWinch_ {};
  bool mono_ = false;
  bool bright16_ = false;  // colours 8-15 exist and have pairs
  bool ownPairs_ = false;  // pair 0 is not used for drawing
  // The last frame presented.
  std::array<Cell, kRows * kCols> cells_{};
  bool graphics_ = false;
  std::vector<uint8_t> plane_;
  bool cursorOn_ = false;
  int cursorRow_ = 1, cursorCol_ = 1, cursorStart_ = 6;
  bool havePresented_ = false;
  // What the terminal shows now (rows_ x cols_), for sending only the changes.
  std::vector<Drawn> drawn_;
  int rows_ = 0, cols_ = 0;
  int cursorVisibility_ = -1;
  // Sixel graphics: the picture on the terminal now (valid while
  // pictureShown_), and how often each of its rows is repeated so that it
  // keeps the PC's tall pixels where the terminal has room for that.
  GraphicsKind kind_ = GraphicsKind::kBraille;
  // Each CP437 character as drawn here: its Unicode form where the locale's
  // encoding has it, else its stand-in (Cp437StandIn) in the line-drawing
  // set where the terminal has that character, else in ASCII.
  std::array<Drawn, 256> glyphs_{};
  bool pictureShown_ = false;
  std::vector<uint8_t> picture_, shownPicture_;
  int rowScale_ = 1, shownRowScale_ = 1;
};

TerminalDisplay::TerminalDisplay() {
  struct sigaction sa {};
  sa.sa_handler = OnWinch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &oldWinch_);  // installed first, so curses keeps out of it

  term_ = CanAddressCursor() ? newterm(nullptr, stdout, stdin) : nullptr;
  if (!term_) {
    sigaction(SIGWINCH, &oldWinch_, nullptr);
    const char* t = std::getenv("TERM");
    throw std::runtime_error(std::string("cannot open the terminal (TERM=") + (t ? t : "") + ")");
  }
  set_term(term_);
  // Curses takes the size from stdout, which may not be the terminal.
  ttyFd_ = open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct winsize ws {};
  if (TerminalSize(ws) && (ws.ws_row != LINES || ws.ws_col != COLS)) resize_term(ws.ws_row, ws.ws_col);
  consoleFont_ = ConsoleFontCharacters(ttyFd_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  typeahead(-1);  // keys are read by the key source; never hold output back for them
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);

  const char* noColor = std::getenv("NO_COLOR");
  mono_ = !has_colors() || (noColor && *noColor);
  if (!mono_) {
    start_color();
    bright16_ = COLORS >= 16 && COLOR_PAIRS >= 128;
    const int nfg = bright16_ ? 16 : 8;
    // Every fg/bg gets a pair of its own when there are enough; otherwise
    // grey on black is pair 0 (the terminal's default colours).
    ownPairs_ = COLOR_PAIRS > nfg * 8;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < nfg; ++fg) {
        int pair = PairOf(fg, bg);
        if (pair == 0 || pair >= COLOR_PAIRS) continue;
        short f = static_cast<short>(fg < 8 ? kCursesColour[fg] : 8 + kCursesColour[fg - 8]);
        init_pair(static_cast<short>(pair), f, kCursesColour[bg]);
      }
    }
  }
  ChooseGlyphs();
  SetCursor(0);
  ReadPixelSize();
}

void TerminalDisplay::ChooseGlyphs() {
  for (int b = 0; b < 256; ++b) {
    const auto ch = static_cast<uint8_t>(b);
    const char32_t u = Cp437ToUnicode(ch);
    if (ch == 0) {
      glyphs_[b] = {U' ', 0, false};
    } else if (Shows(u)) {
      glyphs_[b] = {u, 0, false};
    } else {
      const PcStandIn in = Cp437StandIn(ch);
      // acs_map marks the characters the terminal's acsc has with A_ALTCHARSET.
      const bool acs = in.acs != 0 && (acs_map[static_cast<unsigned char>(in.acs)] & A_ALTCHARSET) != 0;
      glyphs_[b] = acs ? Drawn{static_cast<char32_t>(in.acs), 0, true}
                       : Drawn{static_cast<char32_t>(static_cast<unsigned char>(in.ascii)), 0, false};
    }
  }
}

GraphicsAbility TerminalDisplay::CellAbility() const {
  GraphicsAbility can;
  // No font of the Linux console (console-setup's) has the Braille block;
  // most have █, and many ▀ and ▄ too. Where the console can be asked, its
  // font decides (Shows); elsewhere (over a network) TERM says it is one.
  const char* name = termname();
  const bool console = name && std::string_view(name).starts_with("linux");
  can.braille = !console && Shows(0x2801) && Shows(0x28FF);
  can.halfBlocks = Shows(0x2580) && Shows(0x2584) && Shows(0x2588);
  return can;
}

TerminalDisplay::~TerminalDisplay() {
  set_term(term_);
  curs_set(1);
  endwin();
  delscreen(term_);
  if (ttyFd_ >= 0) close(ttyFd_);
  sigaction(SIGWINCH, &oldWinch_, nullptr);
}

bool TerminalDisplay::TerminalSize(struct winsize& ws) const {
  return ioctl(ttyFd_ >= 0 ? ttyFd_ : STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
}

void TerminalDisplay::SetCursor(int visibility) {
  if (visibility == cursorVisibility_) return;
  // Some terminals' "very visible" sequence does not also show a hidden
  // cursor: show it normally first.
  if (visibility == 2 && cursorVisibility_ != 1) curs_set(1);
  if (curs_set(visibility) == ERR && visibility == 2) curs_set(1);
  cursorVisibility_ = visibility;
}

void TerminalDisplay::Present(const Screen& screen) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) cells_[(r - 1) * kCols + (c - 1)] = screen.At(r, c);
  graphics_ = screen.GraphicsMode();
  if (graphics_) {
    plane_.resize(kGraphicsWidth * kGraphicsHeight);
    for (int y = 0; y < kGraphicsHeight; ++y)
      for (int x = 0; x < kGraphicsWidth; ++x) plane_[y * kGraphicsWidth + x] = screen.Pixel(x, y);
  }
  cursorOn_ = screen.CursorVisible();
  cursorRow_ = screen.CursorRow();
  cursorCol_ = screen.CursorCol();
  cursorStart_ = screen.CursorStart();
  havePresented_ = true;
  if (g_winch)
    Resized();
  else
    Render();
}

void TerminalDisplay::Resized() {
  g_winch = 0;
  struct winsize ws {};
  if (TerminalSize(ws)) resize_term(ws.ws_row, ws.ws_col);
  ReadPixelSize();
  DropPicture();
  rows_ = cols_ = 0;  // everything is drawn again
  clearok(curscr, TRUE);
  if (havePresented_) Render();
}

void TerminalDisplay::Suspend() {
  set_term(term_);
  endwin();
  std::fflush(stdout);
}

void TerminalDisplay::Resume() {
  set_term(term_);
  cursorVisibility_ = -1;  // as the shell left it
  Resized();               // the next update takes the terminal back for this program
  if (!havePresented_) doupdate();
}

void TerminalDisplay::Compose(std::vector<Drawn>& want, int rows, int cols) const {
  auto text = [this](int r, int c) -> Drawn {
    const Cell& cell = cells_[r * kCols + c];
    return Shown(cell.ch, cell.attr);
  };
  if (!graphics_) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) want[r * cols + c] = text(r, c);
    return;
  }
  // Cells of dots over the grid that fits: Braille 2 x 4 dots a cell, half
  // blocks and ASCII 1 x 2. A dot is set when any pixel of the area it
  // stands for is set in the picture, so a text cell drawn over after it was
  // written shows its glyph and the drawing together.
  const bool braille = kind_ == GraphicsKind::kBraille;
  const int cellW = braille ? 2 : 1, cellH = braille ? 4 : 2;
  static constexpr uint8_t kDot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  // The top dot, the bottom one, both: ▀ ▄ █ (through the glyphs), ' . :
  static constexpr uint8_t kHalves[4] = {' ', 223, 220, 219};
  static constexpr char kAsciiHalves[4] = {' ', '\'', '.', ':'};
  std::vector<uint8_t> picture;
  ComposePicture(plane_, cells_.data(), picture);
  const int dotsX = cols * cellW, dotsY = rows * cellH;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const Cell& cell = cells_[r * kCols + c];
      if (CellShowsText(plane_, cell, r, c)) {
        want[r * cols + c] = text(r, c);
        continue;
      }
      unsigned bits = 0;
      for (int dy = 0; dy < cellH; ++dy) {
        int Y = r * cellH + dy;
        int y0 = Y * kGraphicsHeight / dotsY, y1 = std::max(y0 + 1, (Y + 1) * kGraphicsHeight / dotsY);
        for (int dx = 0; dx < cellW; ++dx) {
          int X = c * cellW + dx;
          int x0 = X * kGraphicsWidth / dotsX, x1 = std::max(x0 + 1, (X + 1) * kGraphicsWidth / dotsX);
          bool on = false;
          for (int y = y0; y < y1 && !on; ++y)
            for (int x = x0; x < x1; ++x)
              if (picture[y * kGraphicsWidth + x]) {
                on = true;
                break;
              }
          if (on) bits |= braille ? kDot[dy][dx] : 1u << dy;
        }
      }
      Drawn& d = want[r * cols + c];
      if (!bits)
        d = Drawn{U' ', 0x07};
      else if (braille)
        d = Drawn{static_cast<char32_t>(0x2800 + bits), 0x0F};
      else if (kind_ == GraphicsKind::kHalfBlocks)
        d = Shown(kHalves[bits], 0x0F);
      else
        d = Drawn{static_cast<char32_t>(kAsciiHalves[bits]), 0x0F};
    }
  }
}

void TerminalDisplay::DrawCell(int row, int col, const Drawn& d) {
  const int fg = d.attr & 15, bg = (d.attr >> 4) & 7;
  attr_t attrs = A_NORMAL;
  short pair = 0;
  char32_t ch = d.ch;
  bool acs = d.acs;
  if (d.attr & 0x80) attrs |= A_BLINK;
  if (mono_) {
    // The monochrome adapter: normal, bright, reverse, underline, hidden.
    if ((fg & 7) == bg && !(fg & 8)) {
      ch = U' ';  // fg = bg: nothing shows
      acs = false;
      if (bg != 0) attrs |= A_REVERSE;
    } else {
      if (ColourLightness(bg) > ColourLightness(fg)) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
      if ((fg & 7) == 1 && bg == 0) attrs |= A_UNDERLINE;
    }
  } else {
    if (!bright16_ && (fg & 8)) attrs |= A_BOLD;
    pair = static_cast<short>(PairOf(bright16_ ? fg : (fg & 7), bg));
    if (pair >= COLOR_PAIRS) pair = 0;
  }
  if (acs) attrs |= A_ALTCHARSET;  // ch is the acsc letter
  wchar_t wstr[2] = {static_cast<wchar_t>(ch), 0};
  cchar_t cc;
  setcchar(&cc, wstr, attrs, pair, nullptr);
  // The bottom-right cell reports an error (the cursor cannot move past it)
  // but is drawn all the same.
  mvwadd_wch(stdscr, row, col, &cc);
}

bool TerminalDisplay::TooSmall() const {
  set_term(term_);
  return LINES < kRows || COLS < kCols;
}

void TerminalDisplay::RenderTooSmall() {
  // A cut picture would hide rows or columns without a word: say what is
  // wrong instead, until the terminal is large enough.
  werase(stdscr);
  rows_ = cols_ = 0;  // everything is drawn again once there is room
  char size[64];
  std::snprintf(size, sizeof size, "Terminal too small: %d x %d", COLS, LINES);
  char needed[64];
  std::snprintf(needed, sizeof needed, "Needed: %d x %d", kCols, kRows);
  const char* message[] = {size, needed, "Enlarge it to go on;", "keys are ignored until then."};
  for (int i = 0; i < 4 && i < LINES; ++i) mvwaddnstr(stdscr, i, 0, message[i], COLS);
  SetCursor(0);
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalDisplay::ReadPixelSize() {
  // Rows twice over make the 640 x 200 picture 640 x 400, as tall for its
  // width as on the PC's screen; only where the window has that height above
  // its last row (a terminal may keep a picture off the last row, or scroll
  // to put the cursor below it).
  struct winsize ws {};
  const bool known = TerminalSize(ws) && ws.ws_row > 1;
  rowScale_ = known && ws.ws_ypixel / ws.ws_row * (ws.ws_row - 1) >= 2 * kGraphicsHeight ? 2 : 1;
}

void TerminalDisplay::DropPicture() {
  // Blanks written over a sixel picture do not take it away on every
  // terminal: the screen is erased, and curses draws all of it again.
  if (!pictureShown_) return;
  pictureShown_ = false;
  std::fflush(stdout);
  WriteAll(STDOUT_FILENO, "\x1b[2J");
  clearok(curscr, TRUE);
  rows_ = cols_ = 0;
}

void TerminalDisplay::ShowPicture() {
  ComposePicture(plane_, cells_.data(), picture_);
  if (pictureShown_ && rowScale_ == shownRowScale_ && picture_ == shownPicture_) return;
  // At the top-left corner, in sixel display mode: the picture neither
  // scrolls the screen nor moves the cursor, even where it reaches the
  // bottom row. The cursor (and with it what curses believes of the
  // terminal) is saved and restored around it all the same.
  std::string bytes =
      "\x1b"
      "7\x1b[?80h\x1b[1;1H";
  bytes += EncodeSixel(picture_, kGraphicsWidth, kGraphicsHeight, rowScale_);
  bytes +=
      "\x1b[?80l\x1b"
      "8";
  std::fflush(stdout);
  WriteAll(STDOUT_FILENO, bytes);
  shownPicture_.swap(picture_);
  shownRowScale_ = rowScale_;
  pictureShown_ = true;
}

void TerminalDisplay::Render() {
  set_term(term_);
  const bool picture = graphics_ && kind_ == GraphicsKind::kSixel;
  if (TooSmall()) {  // only ever after a resize, which took the picture away
    RenderTooSmall();
    return;
  }
  if (!picture) DropPicture();
  const int rows = std::min(LINES, kRows), cols = std::min(COLS, kCols);
  if (rows != rows_ || cols != cols_) {
    werase(stdscr);
    rows_ = rows;
    cols_ = cols;
    drawn_.assign(static_cast<size_t>(rows) * cols, Drawn{});
  }
  // Under a sixel picture the cells are blank: the text is in the picture.
  std::vector<Drawn> want(static_cast<size_t>(rows) * cols, Drawn{U' ', 0x07});
  if (!picture) Compose(want, rows, cols);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const Drawn& d = want[r * cols + c];
      if (drawn_[r * cols + c] == d) continue;
      DrawCell(r, c, d);
      drawn_[r * cols + c] = d;
    }
  }
  // Over a sixel picture a terminal cursor would not stand where the
  // picture's text is: none is shown.
  const bool visible = !picture && cursorOn_ && cursorRow_ >= 1 && cursorRow_ <= rows && cursorCol_ >= 1 &&
                       cursorCol_ <= cols;
  if (visible) {
    // A cursor that starts high in the cell (a block) shows as the strong cursor.
    SetCursor(cursorStart_ < 5 ? 2 : 1);
    wmove(stdscr, cursorRow_ - 1, cursorCol_ - 1);
  } else {
    SetCursor(0);
  }
  wnoutrefresh(stdscr);
  doupdate();
  if (picture) ShowPicture();
}

// ---------------------------------------------------------------------------
// TerminalKeys

void TerminalKeys::AddTerminfoKeys() {
  auto add = [this](const char* cap, uint8_t scan) {
    char* s = tigetstr(const_cast<char*>(cap));
    // Only escape sequences: a terminal whose Delete sends DEL keeps it as Backspace.
    if (s && s != reinterpret_cast<char*>(-1) && s[0] == '\x1b' && s[1] != 0) decoder_.AddSequence(s, Key::Ext(scan));
  };
  char name[8];
  for (int n = 1; n <= 12; ++n) {
    std::snprintf(name, sizeof name, "kf%d", n);
    add(name, FunctionScan(n, kModNone));
    std::snprintf(name, sizeof name, "kf%d", n + 12);  // kf13-kf24: Shift
    add(name, FunctionScan(n, kModShift));
    std::snprintf(name, sizeof name, "kf%d", n + 24);  // kf25-kf36: Ctrl
    add(name, FunctionScan(n, kModCtrl));
    std::snprintf(name, sizeof name, "kf%d", n + 48);  // kf49-kf60: Alt
    add(name, FunctionScan(n, kModAlt));
  }
  add("kcuu1", keys::kUp);
  add("kcud1", keys::kDown);
  add("kcub1", keys::kLeft);
  add("kcuf1", keys::kRight);
  add("khome", keys::kHome);
  add("kend", keys::kEnd);
  add("kpp", keys::kPgUp);
  add("knp", keys::kPgDn);
  add("kich1", keys::kInsert);
  add("kdch1", keys::kDelete);
  add("kcbt", keys::kShiftTab);
  // Extended names for the Ctrl variants, where the terminal describes them.
  add("kLFT5", keys::kCtrlLeft);
  add("kRIT5", keys::kCtrlRight);
  add("kHOM5", keys::kCtrlHome);
  add("kEND5", keys::kCtrlEnd);
  add("kPRV5", keys::kCtrlPgUp);
  add("kNXT5", keys::kCtrlPgDn);
}

void TerminalKeys::Queue() {
  if (!(ignoreKeys && ignoreKeys())) queue_.insert(queue_.end(), scratch_.begin(), scratch_.end());
  scratch_.clear();
}

void TerminalKeys::Typed(std::string_view bytes) {
  timing_.Feed(bytes, scratch_);
  Queue();
}

void TerminalKeys::TerminalGone() {
  // Nothing can be typed any more: end as a hang-up would.
  raise(SIGHUP);
  std::exit(1);
}

bool TerminalKeys::ReadInput(int64_t waitMs, int fd, bool& otherReady) {
  const int timeout = static_cast<int>(std::min<int64_t>(waitMs, INT32_MAX));
  ++polls_;
  struct pollfd pfd[2] = {{fd_, POLLIN, 0}, {fd, POLLIN, 0}};
  if (eof_) {
    if (waitMs < 0 && fd < 0) TerminalGone();
    if (poll(&pfd[1], fd >= 0 ? 1 : 0, timeout) > 0) otherReady = true;
    return false;
  }
  int r = poll(pfd, fd >= 0 ? 2 : 1, timeout);
  if (r <= 0) return false;  // time up, or interrupted (a signal such as SIGWINCH)
  if (fd >= 0 && pfd[1].revents) otherReady = true;
  // An invalid or closed keyboard reads as its end, below.
  if (!(pfd[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return false;
  char buf[512];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n > 0) {
    timing_.Feed(std::string_view(buf, static_cast<size_t>(n)), scratch_);
    Queue();
    return true;
  }
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) eof_ = true;
  return false;
}

bool TerminalKeys::NextOrInput(Key& key, int timeoutMs, int fd) {
  // A look without waiting, as running work takes one after every block:
  // the terminal is asked at most once a tick of the cheap clock (a
  // millisecond or a few), and the looks in between cost a glance at it. A
  // key typed is taken within the next tick.
  if (timeoutMs == 0 && fd < 0 && queue_.empty()) {
    const int64_t now = clock_.GlanceMillis();
    if (now == lastLookMs_) return false;
    lastLookMs_ = now;
  }
  // All of the time sums are in the clock's whole milliseconds, so a wait of
  // what is left always sleeps: poll() returns no sooner than asked.
  const int64_t end = timeoutMs >= 0 ? clock_.Millis() + timeoutMs : 0;
  for (;;) {
    if (wake) wake();
    if (!queue_.empty()) {
      key = queue_.front();
      queue_.pop_front();
      return true;
    }
    if (timing_.Release(scratch_)) {
      Queue();
      continue;
    }
    int64_t wait = timeoutMs >= 0 ? std::max<int64_t>(0, end - clock_.Millis()) : -1;
    const int64_t esc = timing_.MsLeft();
    if (esc >= 0 && (wait < 0 || esc < wait)) wait = esc;
    bool otherReady = false;
    if (ReadInput(wait, fd, otherReady)) continue;
    // The other descriptor (a serial port) has input: the caller reads it.
    if (otherReady) return false;
    if (timeoutMs >= 0 && clock_.Millis() >= end) return false;
  }
}

void TerminalKeys::Discard() {
  queue_.clear();
  scratch_.clear();
  timing_.Forget();  // a partial sequence too
  char buf[512];
  for (int i = 0; i < 64 && !eof_; ++i) {
    struct pollfd pfd {
      fd_, POLLIN, 0
    };
    if (poll(&pfd, 1, 0) <= 0) break;
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) eof_ = true;
      break;
    }
  }
}

namespace {

// How long the terminal may take to answer what it is.
constexpr int kAnswerWaitMs = 150;

// Asks the terminal for its device attributes; true when the answer lists
// sixel graphics. Waits, sleeping in poll(), until the answer has come or
// kAnswerWaitMs have passed; every other byte read meanwhile (keys typed)
// is left in `typed`.
bool AskForSixel(int in, int out, Clock& clock, std::string& typed) {
  if (!WriteAll(out, kDeviceAttributesRequest)) return false;
  std::string got;
  const int64_t end = clock.Millis() + kAnswerWaitMs;
  for (;;) {
    const int64_t left = end - clock.Millis();
    if (left <= 0) break;
    struct pollfd pfd {
      in, POLLIN, 0
    };
    const int r = poll(&pfd, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[256];
    const ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    if (ScanDeviceAttributes(got).answered) break;
  }
  DeviceAttributes da = ScanDeviceAttributes(got);
  typed = std::move(da.other);
  return da.answered && da.sixel;
}

}  // namespace

Terminal OpenTerminal(Clock& clock) {
  // The terminal is written in the locale's encoding, whatever it is: UTF-8,
  // ISO-8859-1, ASCII. What it cannot encode stands in (ChooseGlyphs).
  setlocale(LC_ALL, "");
  Terminal t;
  auto display = std::make_unique<TerminalDisplay>();  // sets up terminfo for the keys
  TerminalDisplay* shown = display.get();
  t.suspend = [shown] { shown->Suspend(); };
  t.resume = [shown] { shown->Resume(); };
  t.display = std::move(display);
  auto keys = std::make_unique<TerminalKeys>(STDIN_FILENO, clock);
  keys->AddTerminfoKeys();
  // NCW_GRAPHICS decides; without it the terminal is asked.
  const std::optional<GraphicsKind> forced = GraphicsOverride(std::getenv("NCW_GRAPHICS"));
  std::string typed;
  GraphicsAbility can = shown->CellAbility();
  can.sixel = !forced && AskForSixel(STDIN_FILENO, STDOUT_FILENO, clock, typed);
  shown->UseGraphics(ChooseGraphics(forced, can));
  keys->wake = [shown] {
    if (g_winch) shown->Resized();
  };
  keys->ignoreKeys = [shown] { return shown->TooSmall(); };
  keys->Typed(typed);
  t.keys = std::move(keys);
  return t;
}

}  // namespace ncw
