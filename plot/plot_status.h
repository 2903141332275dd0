// What the plot's status rows show of the interpreter: the message area of
// row 2 (a text and a beep for each note of a block) and the time field of
// row 1. The interpreter keeps numbers and notes; the texts are here.
#pragma once

#include <string>
#include <string_view>

#include "plot/motion.h"

namespace ncw {

// The message area: row 2 from column 59, 22 characters.
inline constexpr int kMessageRow = 2, kMessageColumn = 59, kMessageWidth = 22;

// A note's text in the message area, starting at `column`.
struct NoteText {
  int column;
  std::string_view text;
};
NoteText TextOfNote(const MotionNote& note);
// Every warning beeps; the feed rate read only clears the area.
inline bool NoteBeeps(const MotionNote& note) { return note.kind != MotionNoteKind::FeedTaken; }

// The time field: the machining time (in 1/10000 second) as seconds, six
// characters, " SEC".
std::string TimeText(double time);

}  // namespace ncw
