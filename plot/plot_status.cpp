#include "plot/plot_status.h"

#include <algorithm>

#include "common/text.h"

namespace ncw {

NoteText TextOfNote(const MotionNote& note) {
  static constexpr std::string_view kOvertravel[] = {"  OVERTRAVEL", "X OVERTRAVEL", "Y OVERTRAVEL", "Z OVERTRAVEL"};
  switch (note.kind) {
    case MotionNoteKind::FeedTaken: return {kMessageColumn, "                      "};
    case MotionNoteKind::ZeroFeed: return {65, "FEEDRATE = 0 IPM"};
    case MotionNoteKind::Overtravel: return {65, kOvertravel[std::clamp(note.axis, 0, 3)]};
    case MotionNoteKind::SignError: return {kMessageColumn, "I,J, or K SIGN ERROR ?"};
    case MotionNoteKind::WrongCentre: return {65, "WRONG I,J,K or R"};
  }
  return {kMessageColumn, ""};
}

std::string TimeText(double time) {
  // Six characters of the seconds, the decimals cut as they fall. A time of
  // more than six whole digits would be cut to a smaller number: it is
  // written with a power of ten instead.
  const double seconds = time / 10000;
  std::string text = NumText(seconds);
  if (std::min(text.find('.'), text.size()) > 7) text = NumTextWithin(seconds, 7);
  return text.substr(1, 6) + " SEC";
}

}  // namespace ncw
