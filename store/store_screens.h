// The screens shown while a program is stored: the editor's save, a load
// from a tape or a machine, and the station's append all show them. Each puts
// its text on a screen the caller has cleared in its own colours.
#pragma once

#include <string_view>

#include "platform/screen.h"
#include "store/transaction.h"

namespace ncw {

// "UPDATING `CONTENTS' FILE" at row 10, column 28.
void ShowUpdatingContents(Screen& s);
// "STORING PROGRAM # " and the number at row 10, column 29.
void ShowStoringProgram(Screen& s, std::string_view number);
// The screen of a store's step: UpdatingDirectory or StoringProgram.
void ShowStoreStep(Screen& s, StoreStep step, std::string_view number);

}  // namespace ncw
