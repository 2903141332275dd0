// Erasing a stored program: its file and its CONTENTS record, after the
// program has been chosen in the directory browser and the user has confirmed.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "store/browser.h"
#include "store/program_store.h"

namespace ncw {

// Main menu choice 5: the browser in erase mode, the confirmation, and the
// removal (EraseProgramFiles). Any answer but Y shows the directory again
// (with browseAgainOnNo, else returns false); ESC in the browser returns
// false; a removal, or a disk error (shown on the I/O error screen), returns
// true.
bool EraseProgram(Platform& p, const ProgramStore& store, const BrowserOptions& base, bool browseAgainOnNo = true);

}  // namespace ncw
