// Decimals read from text and written in fixed forms, in integers only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "elements/fields.h"

namespace keplout::elements {

/// A number as written in a column or an OMM field: blanks around it, a sign,
/// digits with or without a point, an exponent (`E-5`, `e+3`). Nothing for
/// anything else, or more than 19 significant digits.
std::optional<Decimal> parse_decimal(std::string_view text);
/// As parse_decimal, into `value`; false when the text is refused (`value`
/// is then of no use).
bool parse_decimal(std::string_view text, Decimal& value);
/// As parse_decimal, for a number written with its point and never with an exponent.
std::optional<Decimal> parse_decimal_without_exponent(std::string_view text);

/// As parse_decimal for the forms the catalogs write, inline: an optional
/// sign, at most 19 digits with or without a point, an optional exponent of
/// one to three digits (`15.49560048`, `.0001234`, `-.19736E-3`,
/// `1.2345e-04`, `0`), no blanks. False for any other text, which
/// parse_decimal then reads or refuses; true gives the value parse_decimal gives.
inline bool parse_usual_decimal(std::string_view text, Decimal& value) {
  const char* at = text.data();
  const char* const end = at + text.size();
  if (at == end) return false;
  const bool negative = *at == '-';
  at += negative || *at == '+' ? 1 : 0;
  std::uint64_t digits = 0;
  const auto take = [&at, end, &digits] {
    const char* const first = at;
    for (unsigned digit;
         at != end && (digit = static_cast<unsigned char>(*at) - unsigned{'0'}) <= 9; ++at)
      digits = digits * 10 + digit;
    return at - first;
  };
  std::ptrdiff_t count = take();
  std::ptrdiff_t places = 0;
  if (at != end && *at == '.') {
    ++at;
    places = take();
    count += places;
  }
  if (count == 0 || count > 19) return false;
  auto exponent = -static_cast<std::int32_t>(places);
  if (at != end) {
    if (*at != 'e' && *at != 'E') return false;
    ++at;
    const bool below = at != end && *at == '-';
    at += at != end && (*at == '-' || *at == '+') ? 1 : 0;
    if (at == end || end - at > 3) return false;
    std::int32_t power = 0;
    for (; at != end; ++at) {
      const unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
      if (digit > 9) return false;
      power = power * 10 + static_cast<std::int32_t>(digit);
    }
    exponent += below ? -power : power;
  }
  value.digits = digits;
  value.exponent = exponent;
  value.negative = negative;
  return true;
}

/// 1, 10, ... 10^19.
inline constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (auto& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

/// |value| x 10^decimals rounded half up to a whole number; nothing when it
/// does not fit in 64 bits. Inline, and without a division where the value
/// has the places asked for or fewer: the element lines ask it of every number.
inline std::optional<std::uint64_t> scaled_to(const Decimal& value, int decimals) {
  // The digits need not be normalized: trailing zeros move the same amount
  // between the digits and the power, and the rounding sees only zeros more.
  if (value.digits == 0) return 0;
  const long shift = static_cast<long>(value.exponent) + decimals;
  if (shift >= 0) {
    std::uint64_t scaled = 0;
    if (shift >= static_cast<long>(kPowersOfTen.size()) ||
        __builtin_mul_overflow(value.digits, kPowersOfTen[static_cast<std::size_t>(shift)],
                               &scaled))
      return std::nullopt;
    return scaled;
  }
  if (-shift >= static_cast<long>(kPowersOfTen.size())) return 0;
  const std::uint64_t power = kPowersOfTen[static_cast<std::size_t>(-shift)];
  return value.digits / power + (value.digits % power >= power / 2 ? 1 : 0);
}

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
inline int digit_count(std::uint64_t value) {
  // From the bits the value takes: log10(2) is about 1233 / 4096.
  const int bits = 64 - __builtin_clzll(value | 1);
  const int count = (bits * 1233) >> 12;
  return count + ((value | 1) >= kPowersOfTen[static_cast<std::size_t>(count)] ? 1 : 0);
}

/// The digits of `value`, at least `min_digits` of them, written into `out`
/// from its end, two at a time.
std::string_view digits_of(std::uint64_t value, std::size_t min_digits, char (&out)[24]);

/// "00", "01", ... "99": the digits are written two at a time.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

/// Exactly `kCount` digits of `value` (below 10^kCount) at `at`, zeros in
/// front: a count known where it is written, so the steps are unrolled.
template <std::size_t kCount>
inline void put_digits(char* at, std::uint64_t value) {
  std::size_t left = kCount;
  for (; left >= 2; left -= 2) {
    std::memcpy(at + left - 2, &kDigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (left == 1) at[0] = static_cast<char>('0' + value);
}

}  // namespace keplout::elements
