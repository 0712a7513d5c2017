// Decimals in integers; see decimal.h.
#include "elements/decimal.h"

#include <array>
#include <cstring>

#include "elements/columns.h"

namespace keplout::elements {

namespace {

// Reads decimal text into digits, a power of ten and a sign, and turns such values into rounded
// integers and digit text without floating point. parse_decimal runs take_digits over the whole
// part and again over the fraction, with one running count of significant digits, then
// take_exponent, and accepts the text only when nothing is left over. Nineteen digits is the limit
// because 9999999999999999999 still fits in 64 unsigned bits.
constexpr int kMaxDigits = 19;

// Adds the digits from `at` on to `value`, moving `at` past them, and counts
// the significant ones (from the first that is not 0) in `significant`.
// Zeros past kMaxDigits significant digits are not added but counted in
// `zeros_left_out` (so that "1622500000000000.0000", as a writer may print
// a large value, reads back); false for any other digit there.
bool take_digits(const char*& at, const char* end, Decimal& value, int& significant,
                 int& zeros_left_out) {
  // Leading zeros are not significant, nor are those of a fraction after a whole part of 0;
  // parse_decimal still counts them by how far `at` moved.
  if (value.digits == 0)
    while (at != end && *at == '0')
      ++at;
  std::uint64_t digits = value.digits;
  zeros_left_out = 0;
  for (; at != end; ++at) {
    const unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
    if (digit > 9) break;
    if (significant == kMaxDigits) {
      if (digit != 0) return false;
      ++zeros_left_out;
      continue;
    }
    digits = digits * 10 + digit;
    ++significant;
  }
  value.digits = digits;
  return true;
}

// "e-5", "E+3", "e12": at least one digit; false for anything else.
bool take_exponent(const char*& at, const char* end, Decimal& value) {
  if (at == end || (*at != 'e' && *at != 'E')) return true;
  ++at;
  const bool negative = at != end && *at == '-';
  if (at != end && (*at == '-' || *at == '+')) ++at;
  if (at == end) return false;
  int exponent = 0;
  for (; at != end && is_digit(*at); ++at) {
    // Tested before the next digit goes in, so exponent stays at or below 100009 and cannot
    // overflow an int.
    if (exponent > 10'000) return false;
    exponent = exponent * 10 + (*at - '0');
  }
  value.exponent += negative ? -exponent : exponent;
  return true;
}

}  // namespace

// Fills `out` from the low end: 12345 writes 45, then 23, then a single 1. A 64-bit value takes at
// most 20 of the 24 bytes, and min_digits must not exceed 24. The result is a view into `out`.
std::string_view digits_of(std::uint64_t value, std::size_t min_digits, char (&out)[24]) {
  char* const end = out + sizeof out;
  char* at = end;
  for (; value >= 100; value /= 100) {
    at -= 2;
    std::memcpy(at, &kDigitPairs[2 * (value % 100)], 2);
  }
  if (value >= 10) {
    at -= 2;
    std::memcpy(at, &kDigitPairs[2 * value], 2);
  } else {
    *--at = static_cast<char>('0' + value);
  }
  while (static_cast<std::size_t>(end - at) < min_digits)
    *--at = '0';
  return {at, static_cast<std::size_t>(end - at)};
}

namespace {

// The digits of a number with more than kMaxDigits digits, before and after
// its point, from `at` on.
bool take_long_digits(const char*& at, const char* end, Decimal& value) {
  int significant = 0;
  int zeros_left_out = 0;
  const char* whole = at;
  if (!take_digits(at, end, value, significant, zeros_left_out)) return false;
  value.exponent += zeros_left_out;
  bool any_digit = at != whole;
  if (at != end && *at == '.') {
    const char* fraction = ++at;
    if (!take_digits(at, end, value, significant, zeros_left_out)) return false;
    value.exponent -= static_cast<std::int32_t>(at - fraction) - zeros_left_out;
    any_digit = any_digit || at != fraction;
  }
  return any_digit;
}

// The number into `value` (which holds its parts so far when it is refused).
bool parse_number(std::string_view text, bool exponent_allowed, Decimal& value) {
  const char* at = text.data();
  const char* end = at + text.size();
  while (at != end && *at == ' ')
    ++at;
  while (at != end && end[-1] == ' ')
    --end;
  value = Decimal{};
  if (at != end && (*at == '-' || *at == '+')) value.negative = *at++ == '-';
  // The usual number has at most kMaxDigits digits: they are its value
  // whatever zeros lead, taken in one pass (a longer one may wrap, and is
  // then read again digit by digit).
  const char* next = at;
  std::uint64_t digits = 0;
  const auto take = [&next, end, &digits] {
    const char* first = next;
    for (; next != end; ++next) {
      const unsigned digit = static_cast<unsigned char>(*next) - unsigned{'0'};
      if (digit > 9) break;
      digits = digits * 10 + digit;
    }
    return next - first;
  };
  std::ptrdiff_t count = take();
  std::ptrdiff_t places = 0;
  if (next != end && *next == '.') {
    ++next;
    places = take();
    count += places;
  }
  if (count > kMaxDigits) {
    if (!take_long_digits(at, end, value)) return false;
    next = at;
  } else {
    if (count == 0) return false;
    value.digits = digits;
    value.exponent = -static_cast<std::int32_t>(places);
  }
  return (!exponent_allowed || take_exponent(next, end, value)) && next == end;
}

}  // namespace

std::optional<Decimal> parse_decimal(std::string_view text) {
  Decimal value;
  if (!parse_number(text, true, value)) return std::nullopt;
  return value;
}

bool parse_decimal(std::string_view text, Decimal& value) {
  return parse_number(text, true, value);
}

std::optional<Decimal> parse_decimal_without_exponent(std::string_view text) {
  Decimal value;
  if (!parse_number(text, false, value)) return std::nullopt;
  return value;
}

Decimal normalized(Decimal value) {
  // The loop below would not end for zero. Sign and exponent are dropped, so -0 and 0.00 compare
  // equal.
  if (value.digits == 0) return Decimal{};
  while (value.digits % 10 == 0) {
    value.digits /= 10;
    ++value.exponent;
  }
  return value;
}

bool Decimal::same_value(const Decimal& other) const {
  const Decimal a = normalized(*this);
  const Decimal b = normalized(other);
  return a.digits == b.digits && a.exponent == b.exponent && a.negative == b.negative;
}

// five_digits_of needs the digits no more normalized than scaled_to does
// (decimal.h): trailing zeros move the same amount between the digits and
// the power, and the rounding sees only zeros more.
FiveDigits five_digits_of(const Decimal& value) {
  const Decimal& v = value;
  if (v.digits == 0) return {};
  const int count = digit_count(v.digits);
  std::uint64_t digits = v.digits;
  int exponent = v.exponent + count;  // value = 0.digits x 10^exponent
  if (count > 5) {
    const std::uint64_t power = kPowersOfTen[static_cast<std::size_t>(count - 5)];
    digits = digits / power + (digits % power >= power / 2 ? 1 : 0);
    if (digits == 100'000) {
      digits = 10'000;
      ++exponent;
    }
  } else {
    digits *= kPowersOfTen[static_cast<std::size_t>(5 - count)];
  }
  return {static_cast<std::uint32_t>(digits), exponent};
}

}  // namespace keplout::elements
