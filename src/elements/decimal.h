// Decimals read from text and written in fixed forms, in integers only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "elements/fields.h"

namespace keplout::elements {

/// A number as written in a column or an OMM field: blanks around it, a sign,
/// digits with or without a point, an exponent (`E-5`, `e+3`). Nothing for
/// anything else, or more than 19 significant digits.
std::optional<Decimal> parse_decimal(std::string_view text);
/// As parse_decimal, for a number written with its point and never with an exponent.
std::optional<Decimal> parse_decimal_without_exponent(std::string_view text);

/// |value| x 10^decimals rounded half up to a whole number; nothing when it
/// does not fit in 64 bits.
std::optional<std::uint64_t> scaled_to(const Decimal& value, int decimals);

/// The value in five significant digits, for the assumed-point form:
/// value = 0.digits x 10^exponent; zero is {0, 0}.
struct FiveDigits {
  std::uint32_t digits = 0;  ///< 10000 to 99999, or 0
  int exponent = 0;
};
FiveDigits five_digits_of(const Decimal& value);

/// Digits with leading zeros dropped, trailing zeros moved into the exponent.
Decimal normalized(Decimal value);

/// How many decimal digits `value` has (1 for 0).
int digit_count(std::uint64_t value);

/// The digits of `value`, at least `min_digits` of them, written into `out`
/// from its end, two at a time.
std::string_view digits_of(std::uint64_t value, std::size_t min_digits, char (&out)[24]);

}  // namespace keplout::elements
