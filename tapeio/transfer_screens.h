// The screens of a punch or a load that kelm and the DNC station share: the
// replace question, the screen of the transfer under way and the program that
// is not on disk. Each puts its texts on a screen the caller has cleared in
// its own colours; the caller reads the answer and presents the screen.
#pragma once

#include <string_view>

#include "platform/screen.h"
#include "tapeio/transfer.h"

namespace ncw {

// "PROGRAM NUMBER << n >> IS ALREADY USED" (row 10, column 19), "DO YOU WANT
// TO REPLACE # n ON DISK WITH NEW DATA ?" (row 12, column 13), "(Y/N)" (row
// 14, column 37).
void ShowReplaceQuestion(Screen& s, std::string_view number);
// "PUNCHING PROGRAM  # n" or "READING PROGRAM  # n" at row 10, column 28, and
// "PRESS `ESC' KEY TO ABORT" at row 12, column 28.
void ShowTransferUnderWay(Screen& s, TransferDirection direction, std::string_view number);
// "THAT PROGRAM IS NOT ON DISK" at row 10, column 26.
void ShowNotOnDisk(Screen& s);

}  // namespace ncw
