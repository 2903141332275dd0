#include "store/browser.h"

#include <optional>
#include <vector>

#include "common/text.h"

namespace ncw {
namespace {

constexpr int kPageLines = 15;  // list lines on one page, rows 3-17
constexpr int kFirstListRow = 3;
constexpr int kListCol = 15;
constexpr int kEntryRow = 23;
constexpr int kEntryCol = 43;  // the n-th typed character stands at 43 + n
constexpr size_t kEntryLength = 32;
constexpr size_t kNumberOnlyLength = 4;
constexpr size_t kNameColumn = 8;  // the name starts at column 9 of a list line

// What one load of CONTENTS gives the screen: the list lines in file order and
// the two totals, both counted from zero at every load.
struct Listing {
  std::vector<std::string> lines;
  long programCount = 0;
  long spaceUsed = 0;
  int PageCount() const { return static_cast<int>((programCount + kPageLines - 1) / kPageLines); }
};

bool NumberOnly(const BrowserOptions& o) { return o.mode == BrowserMode::Load; }

// Edit mode and number-only entry can go on without a directory: the typed
// number leads to a new program or to the stored file of that number.
bool WorksWithoutDirectory(const BrowserOptions& o) { return o.mode == BrowserMode::Edit || NumberOnly(o); }

std::string EscHint(const BrowserOptions& o) {
  return o.mode == BrowserMode::NumberChoice ? o.style.escToProgram : o.style.escToMenu;
}

Listing BuildListing(const std::vector<DirRecord>& records) {
  Listing l;
  for (const auto& r : records) {
    l.lines.push_back(DirectoryLine(r));
    ++l.programCount;
    l.spaceUsed += r.count;
  }
  return l;
}

void ShowLoading(Platform& p, const BrowserOptions& o) {
  Screen& s = p.screen;
  s.SetAttr(o.palette.Normal());
  s.ShowCursor(false);
  s.Cls();
  s.PutText(1, 1, o.pathText);
  if (o.style.loadingMessage) s.PutText(10, 29, "LOADING CONTENTS FILE");
  // Shown before the disk is read, so that a slow drive has something on screen.
  p.Present();
}

// The prompt on row 23 (steps shared by the page display and the no-directory state).
void ShowPrompt(Platform& p, const BrowserOptions& o) {
  p.screen.PutText(kEntryRow, 20, NumberOnly(o) ? "ENTER 4-DIGIT NUMBER" : "ENTER NUMBER OR NAME", o.palette.Bright());
}

void PlaceCursor(Platform& p, size_t entryLength) {
  p.screen.Locate(kEntryRow, kEntryCol + 1 + static_cast<int>(entryLength));
  p.screen.ShowCursor(true, 6, 7);
}

void ShowPage(Platform& p, const BrowserOptions& o, const Listing& l, int page) {
  Screen& s = p.screen;
  s.SetAttr(o.palette.Normal());
  s.Cls();
  s.PutText(1, 1, o.pathText);
  s.PutText(o.style.headingRow, 14, "PROG.#");
  s.PutText(o.style.headingRow, 37, "NAME");
  s.PutText(o.style.headingRow, 56, "CHARACTERS");
  for (int i = 0; i < kPageLines; ++i) {
    long index = static_cast<long>(kPageLines) * (page - 1) + i;
    if (index < 0 || index >= static_cast<long>(l.lines.size())) continue;
    // A line too long for the row (a name longer than CONTENTS allows) is cut
    // at the screen's edge instead of running into the next row.
    const std::string& line = l.lines[static_cast<size_t>(index)];
    s.PutText(kFirstListRow + i, kListCol, std::string_view(line).substr(0, kCols - kListCol + 1));
  }
  s.PutText(18, 1, Repeat(static_cast<char>(196), 79));
  s.PutText(19, 12,
            NumItem(static_cast<double>(l.programCount)) +
                " PROGRAMS -- DISK SPACE USED : " + NumItem(static_cast<double>(l.spaceUsed)) + " CHARACTERS");
  s.PutText(21, 18, "USE [PgUp] AND [PgDn] KEYS -- " + EscHint(o));
  s.PutText(kEntryRow, 1, "PAGE" + NumItem(page) + "OF" + NumItem(l.PageCount()));
  ShowPrompt(p, o);
}

// The no-directory state: the not-found message stands over the loading
// message; the prompt still takes a number.
void ShowNoDirectory(Platform& p, const BrowserOptions& o) {
  p.screen.PutText(21, 34, EscHint(o));
  ShowPrompt(p, o);
}

// Takes keys until Enter (the typed text) or ESC (nullopt). With a listing the
// page keys page through it; without one (no directory) they are ignored.
std::optional<std::string> TakeEntry(Platform& p, const BrowserOptions& o, const Listing* listing) {
  Screen& s = p.screen;
  const size_t limit = NumberOnly(o) ? kNumberOnlyLength : kEntryLength;
  int page = 1;
  std::string entry;
  auto showPage = [&] {
    int count = listing->PageCount();
    if (page > count) page = 1;
    if (page < 1) page = count;
    ShowPage(p, o, *listing, page);
    entry.clear();
  };
  if (listing) showPage();
  for (;;) {
    PlaceCursor(p, entry.size());
    Key k = p.ReadKey();
    if (k.IsExt()) {
      if (!listing) continue;
      switch (k.scan) {
        case keys::kPgDn: ++page; break;
        case keys::kPgUp: --page; break;
        case keys::kHome: page = 1; break;
        case keys::kEnd: page = listing->PageCount(); break;
        default: continue;
      }
      showPage();
      continue;
    }
    if (k.ch == keys::kEsc) return std::nullopt;
    if (k.ch == keys::kEnter) return entry;
    if (k.ch == keys::kBackspace) {
      if (!entry.empty()) {
        s.PutText(kEntryRow, kEntryCol + static_cast<int>(entry.size()), " ", o.palette.Bright());
        entry.pop_back();
      }
      continue;
    }
    uint8_t c = k.ch;
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (entry.size() >= limit) {
      Beep(p);
      continue;
    }
    entry += static_cast<char>(c);
    s.PutText(kEntryRow, kEntryCol + static_cast<int>(entry.size()), std::string(1, static_cast<char>(c)),
              o.palette.Bright());
  }
}

// The name part of a list line: from column 9 up to the first pair of blanks.
std::string NameOfLine(const std::string& line) {
  if (line.size() <= kNameColumn) return {};
  std::string rest = line.substr(kNameColumn);
  return rest.substr(0, rest.find("  "));
}

// Resolves the typed text: padded to at least four characters, then looked up
// as a number, then as the beginning of a name; with no match the first four
// characters are the number and the name is empty.
BrowseResult ResolveEntry(const Listing& l, const std::string& typed) {
  BrowseResult r;
  r.chosen = true;
  std::string entry = PadNumber(typed);
  auto take = [&](const std::string& number, std::string name) {
    r.number = number;
    r.name = std::move(name);
    // Only a number the store can use names a file: an entry such as "..\A"
    // or "C:XY" gives no file name.
    if (ValidProgramNumber(r.number)) r.fileName = ProgramFileName(r.number);
    return r;
  };
  if (entry.size() == kNumberLength)
    for (const auto& line : l.lines)
      if (line.compare(0, kNumberLength, entry) == 0) return take(entry, NameOfLine(line));
  for (const auto& line : l.lines)
    if (line.size() >= kNameColumn + entry.size() && line.compare(kNameColumn, entry.size(), entry) == 0)
      return take(line.substr(0, kNumberLength), NameOfLine(line));
  return take(entry.substr(0, kNumberLength), {});
}

// Print mode, after the program file has opened: CONTENTS is read again for
// this number's record, which gives the name and the character count.
bool TakeRecord(const ProgramStore& store, BrowseResult& r) {
  const std::optional<DirRecord> rec = FindRecord(store, r.number);
  if (!rec) return false;
  r.name = rec->name;
  r.count = rec->count;
  return true;
}

}  // namespace

BrowseResult BrowseDirectory(Platform& p, const ProgramStore& store, const BrowserOptions& options) {
  Screen& s = p.screen;
  // Print mode comes round again after "TRY THAT AGAIN", with a fresh load.
  for (;;) {
    ShowLoading(p, options);
    std::vector<DirRecord> records;
    const bool haveDirectory = ReadDirectory(store, records) == kOk;
    if (options.style.maxEntries && records.size() > options.style.maxEntries) records.resize(options.style.maxEntries);
    const Listing listing = BuildListing(records);
    if (!haveDirectory) {
      s.PutText(10, 28, "`CONTENTS' FILE NOT FOUND");
      if (!WorksWithoutDirectory(options)) {
        ErrorPause(p);
        return {};
      }
      ShowNoDirectory(p, options);
    }
    std::optional<std::string> typed = TakeEntry(p, options, haveDirectory ? &listing : nullptr);
    s.ShowCursor(false);
    if (!typed) return {};
    BrowseResult r = ResolveEntry(listing, *typed);
    if (options.mode != BrowserMode::Print) return r;

    if (!ProgramExists(store, r.number)) {
      s.Cls();
      s.PutText(21, 33, "TRY THAT AGAIN");
      ErrorPause(p);
      continue;
    }
    if (options.askPaperPause) r.pauseForPaper = options.askPaperPause(p);
    if (!TakeRecord(store, r)) {
      s.Cls();
      s.PutText(10, 16, "DISK DRIVE ERROR. IS THE CORRECT DISK INSTALLED?");
      ErrorPause(p);
      return {};
    }
    return r;
  }
}

}  // namespace ncw
