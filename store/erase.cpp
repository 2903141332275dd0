/*
 * Erases one program at a time: the browser picks it, a key confirms it, and EraseProgramFiles
 * removes it.
 */
#include "store/erase.h"

#include "common/text.h"
#include "common/ui.h"
#include "store/transaction.h"

namespace ncw {
namespace {

// Which key confirms: Y or y; every other key is a no.
bool Confirmed(const Key& k) { return k.Is('Y') || k.Is('y'); }

void ShowDiskError(Platform& p, int error) {
  p.screen.Cls();
  ShowIoError(p, error, false);
}

}  // namespace

bool EraseProgram(Platform& p, const ProgramStore& store, const BrowserOptions& base, bool browseAgainOnNo) {
  BrowserOptions options = base;
  // Set on a copy, so the caller's options keep their own mode.
  options.mode = BrowserMode::Erase;
  Screen& s = p.screen;
  for (;;) {
    BrowseResult chosen = BrowseDirectory(p, store, options);
    if (!chosen.chosen) return false;
    s.SetAttr(options.palette.Normal());
    s.Cls();
    s.PutText(10, 28, "READY TO ERASE PROGRAM # " + chosen.number);
    s.PutText(12, 28, "ARE YOU SURE ABOUT THIS?  (Y/N)");
    if (!Confirmed(WaitKey(p))) {
      // Going round again makes the browser read CONTENTS afresh.
      if (browseAgainOnNo) continue;
      return false;
    }
    s.Cls();
    // A failed removal is shown and still ends in true, so true does not prove the program is
    // gone.
    if (int err = EraseProgramFiles(store.For(ChangeKind::Erased), chosen.number)) ShowDiskError(p, err);
    return true;
  }
}

}  // namespace ncw
