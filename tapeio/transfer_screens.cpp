/*
 * Puts the fixed messages of a punch or load at set rows and columns, joining in the program
 * number just as the caller passes it.
 */
#include "tapeio/transfer_screens.h"

#include <string>

namespace ncw {

void ShowReplaceQuestion(Screen& s, std::string_view number) {
  // The + joins below need a std::string; a string_view has no + for literals.
  const std::string n(number);
  s.PutText(10, 19, "PROGRAM NUMBER << " + n + " >> IS ALREADY USED");
  s.PutText(12, 13, "DO YOU WANT TO REPLACE # " + n + " ON DISK WITH NEW DATA ?");
  s.PutText(14, 37, "(Y/N)");
}

void ShowTransferUnderWay(Screen& s, TransferDirection direction, std::string_view number) {
  const std::string_view what = direction == TransferDirection::Punch ? "PUNCHING" : "READING";
  s.PutText(10, 28, std::string(what) + " PROGRAM  # " + std::string(number));
  s.PutText(12, 28, "PRESS `ESC' KEY TO ABORT");
}

void ShowNotOnDisk(Screen& s) { s.PutText(10, 26, "THAT PROGRAM IS NOT ON DISK"); }

}  // namespace ncw
