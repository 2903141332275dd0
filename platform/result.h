// What a platform, store, tapeio or dnc call returns.
//
// `Status` is 0 or one of the error numbers the screens and the activity log
// show (platform/errors.h). `Result<T>` is a Status with the count or value
// the call gives when it succeeds beside it. Both are [[nodiscard]] as types,
// so a result that a caller drops is a warning (an error with
// -Werror=unused-result) however the call is made, through a virtual
// function too. A caller that drops one on purpose says so in code,
// `std::ignore = call();`, with the reason beside it.
#pragma once

#include <concepts>

#include "platform/errors.h"

namespace ncw {

class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  constexpr Status(DosError error) : number_(error) {}  // NOLINT: the named numbers stand for results
  // An error number held as an int (one that came from the host, a file or
  // another result). Only int: a bool, a count or a character is no result.
  template <std::same_as<int> Number>
  constexpr Status(Number number) : number_(number) {}  // NOLINT

  // The number itself, for the screens, the log, comparisons and switches.
  constexpr operator int() const { return number_; }  // NOLINT
  constexpr int Number() const { return number_; }
  constexpr bool Ok() const { return number_ == kOk; }

 private:
  int number_ = kOk;
};

// A count or value and the status of the call that gave it. `value` is what
// the call gives on success; after a failure it holds what the call says it
// holds then (often its default).
template <class T>
struct [[nodiscard]] Result {
  Status status;
  T value{};

  constexpr bool Ok() const { return status.Ok(); }
};

}  // namespace ncw
