#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ncw {
namespace {

// The digits of |v| in positional notation, rounded to `sig` significant
// digits, without trailing zeros and without a zero before the point.
std::string Digits(double a, int sig) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", sig - 1, a);
  // buf is d.ddddddde[+-]xx
  std::string mant;
  for (char* q = buf; *q && *q != 'e'; ++q)
    if (std::isdigit(static_cast<unsigned char>(*q))) mant += *q;
  int exp = std::atoi(std::strchr(buf, 'e') + 1);
  while (mant.size() > 1 && mant.back() == '0') mant.pop_back();
  std::string out;
  int point = exp + 1;  // digits before the point
  if (point <= 0) {
    out = "." + std::string(static_cast<size_t>(-point), '0') + mant;
  } else if (static_cast<size_t>(point) >= mant.size()) {
    out = mant + std::string(static_cast<size_t>(point) - mant.size(), '0');
  } else {
    out = mant.substr(0, static_cast<size_t>(point)) + "." + mant.substr(static_cast<size_t>(point));
  }
  return out;
}

}  // namespace

std::string NumText(double v) {
  if (v == 0 || std::isnan(v)) return " 0";
  std::string sign = v < 0 ? "-" : " ";
  // An infinite value prints as the largest finite one.
  double a = std::min(std::fabs(v), std::numeric_limits<double>::max());
  if (a == std::floor(a) && a < 1e15) {
    // A whole value: its digits, last first.
    char buf[24];
    char* end = buf + sizeof buf;
    char* q = end;
    for (uint64_t w = static_cast<uint64_t>(a); w != 0; w /= 10) *--q = static_cast<char>('0' + w % 10);
    *--q = sign[0];
    return std::string(q, end);
  }
  std::string d = Digits(a, 7);
  if (d == "0" || d.empty()) return " 0";
  return sign + d;
}

std::string NumItem(double v) { return NumText(v) + " "; }

std::string NumTextWithin(double v, size_t width) {
  std::string text = NumText(v);
  for (int digits = 7; text.size() > width && digits >= 1; --digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*G", digits, std::min(std::fabs(v), std::numeric_limits<double>::max()));
    text = (v < 0 ? "-" : " ") + std::string(buf);
  }
  return text;
}

std::string Using(std::string_view picture, double v) {
  size_t width = picture.size();
  size_t dot = picture.find('.');
  int decimals = dot == std::string_view::npos ? 0 : static_cast<int>(width - dot - 1);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  if (s.size() > width) return "%" + s;
  return std::string(width - s.size(), ' ') + s;
}

namespace {

// The numeric part of a text gathered for strtod: sign, digits and point
// without the blanks among them, and the exponent.
double ValByStrtod(std::string_view s, size_t i, size_t exponentAt, size_t exponentEnd) {
  std::string text;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ' ') continue;
    if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') {
      if (i >= exponentAt) break;
      text += c;
    } else {
      break;
    }
  }
  if (exponentAt < exponentEnd) {
    text += 'e';
    text.append(s.substr(exponentAt + 1, exponentEnd - exponentAt - 1));
  }
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

double Val(std::string_view s) {
  // The numeric part is read without the blanks inside it; the usual short
  // number (no exponent, at most 15 significant digits and 22 decimals) is
  // worked out exactly from its digits, the rest by strtod.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  const size_t start = i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  bool point = false, digits = false;
  uint64_t mantissa = 0;
  int significant = 0, decimals = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ' ') continue;
    if (c >= '0' && c <= '9') {
      digits = true;
      if (mantissa != 0 || c != '0') ++significant;
      if (significant <= 15) mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  // An exponent only counts when digits follow it.
  size_t exponentAt = s.size(), exponentEnd = s.size();
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      exponentAt = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      exponentEnd = j;
    }
  }
  double v;
  if (exponentAt == s.size() && significant <= 15 && decimals <= 22) {
    static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    v = static_cast<double>(mantissa) / kTens[decimals];
    if (negative) v = -v;
  } else {
    v = ValByStrtod(s, start, exponentAt, exponentEnd);
  }
  if (std::isinf(v)) v = std::copysign(std::numeric_limits<double>::max(), v);
  return v;
}

long ClampToLong(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kLimit = -static_cast<double>(std::numeric_limits<long>::min());  // a power of two
  if (v >= kLimit) return std::numeric_limits<long>::max();
  if (v <= -kLimit) return std::numeric_limits<long>::min();
  return static_cast<long>(v);
}

std::string Spaces(int n) { return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string(); }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string PadLeft(std::string_view s, size_t width, char fill) {
  if (s.size() >= width) return std::string(s);
  return std::string(width - s.size(), fill) + std::string(s);
}

std::string PadRight(std::string_view s, size_t width) {
  if (s.size() >= width) return std::string(s);
  return std::string(s) + std::string(width - s.size(), ' ');
}

std::string Repeat(char c, int n) { return n > 0 ? std::string(static_cast<size_t>(n), c) : std::string(); }

}  // namespace ncw
