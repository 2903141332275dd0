/*
 * Puts a one-line message on row 10 for the step a store has reached; ShowStoreStep picks which.
 */
#include "store/store_screens.h"

#include <string>

namespace ncw {

void ShowUpdatingContents(Screen& s) { s.PutText(10, 28, "UPDATING `CONTENTS' FILE"); }

void ShowStoringProgram(Screen& s, std::string_view number) {
  s.PutText(10, 29, "STORING PROGRAM # " + std::string(number));
}

void ShowStoreStep(Screen& s, StoreStep step, std::string_view number) {
  // Any other step shows as storing.
  if (step == StoreStep::UpdatingDirectory)
    ShowUpdatingContents(s);
  else
    ShowStoringProgram(s, number);
}

}  // namespace ncw
