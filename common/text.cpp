#include "common/text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  double a = std::fabs(v);
  if (a == std::floor(a) && a < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", a);
    return sign + buf;
  }
  std::string d = Digits(a, 7);
  if (d == "0" || d.empty()) return " 0";
  return sign + d;
}

std::string NumItem(double v) { return NumText(v) + " "; }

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

double Val(std::string_view s) {
  std::string t;
  size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  skip();
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) t += s[i++];
  bool point = false, digits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == ' ') continue;
    if (std::isdigit(static_cast<unsigned char>(c))) {
      t += c;
      digits = true;
    } else if (c == '.' && !point) {
      t += c;
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  // An exponent only counts when digits follow it.
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    size_t j = i + 1;
    std::string e = "e";
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) e += s[j++];
    size_t start = e.size();
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) e += s[j++];
    if (e.size() > start) t += e;
  }
  return std::strtod(t.c_str(), nullptr);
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
