// Number and text forms shared by every screen and file of the system.
#pragma once

#include <string>
#include <string_view>

namespace ncw {

// The number-to-text form: a blank for a value >= 0 or "-" for a negative one,
// then the digits: up to 7 significant digits, no trailing zeros, no point for
// a whole value, no zero before the point (0.83 -> " .83"). Whole values print
// all their digits.
std::string NumText(double v);
// A number printed as a list item: NumText plus one trailing blank.
std::string NumItem(double v);
// NumText in at most `width` characters: a number too long for them is
// written with a power of ten ("-1E+29", " 1.5E+07") in as many significant
// digits as fit, and in one digit when none fits.
std::string NumTextWithin(double v, size_t width);
// A formatted number as in a "####.#" picture: right-aligned in the field's
// width with the picture's decimals, a 0 before the point when there is room;
// a value too wide for the field is printed in full with a leading "%".
std::string Using(std::string_view picture, double v);

// The numeric value of the leading numeric part of a text (blanks skipped,
// optional sign, digits, one point, an exponent); 0 when there is none.
// A text too large for a double gives the largest double of its sign.
double Val(std::string_view s);
// The whole part of a value as a long, the nearer end of long's range for a
// value beyond it, 0 for NaN.
long ClampToLong(double v);

std::string Spaces(int n);
std::string Upper(std::string_view s);
// Pads on the left with `fill` up to `width` characters (longer text unchanged).
std::string PadLeft(std::string_view s, size_t width, char fill = '0');
// Pads on the right with blanks up to `width` characters (longer text unchanged).
std::string PadRight(std::string_view s, size_t width);
// Repeats a character.
std::string Repeat(char c, int n);

}  // namespace ncw
