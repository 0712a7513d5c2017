// Decimals in integers; see decimal.h.
#include "elements/decimal.h"

#include <array>
#include <cstring>

#include "elements/columns.h"

namespace keplout::elements {

namespace {

constexpr int kMaxDigits = 19;

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (auto& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// Adds the digits from `at` on to `value`, moving `at` past them, and counts
// the significant ones (from the first that is not 0) in `significant`.
// Zeros past kMaxDigits significant digits are not added but counted in
// `zeros_left_out` (so that "1622500000000000.0000", as a writer may print
// a large value, reads back); false for any other digit there.
bool take_digits(const char*& at, const char* end, Decimal& value, int& significant,
                 int& zeros_left_out) {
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
    if (exponent > 10'000) return false;
    exponent = exponent * 10 + (*at - '0');
  }
  value.exponent += negative ? -exponent : exponent;
  return true;
}

}  // namespace

// "00", "01", ... "99": the digits are written two at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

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

// From the bits the value needs (log10(2) is about 1233 / 4096): the count
// or one less, told apart by one comparison. `value | 1` counts 0 as one
// digit and changes no other count, the powers of ten being even.
int digit_count(std::uint64_t value) {
  const int bits = 64 - __builtin_clzll(value | 1);
  const int guess = (bits * 1233) >> 12;
  return guess + ((value | 1) >= kPowersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

namespace {

std::optional<Decimal> parse_number(std::string_view text, bool exponent_allowed) {
  const char* at = text.data();
  const char* end = at + text.size();
  while (at != end && *at == ' ')
    ++at;
  while (at != end && end[-1] == ' ')
    --end;
  Decimal value;
  if (at != end && (*at == '-' || *at == '+')) value.negative = *at++ == '-';
  int significant = 0;
  int zeros_left_out = 0;
  const char* whole = at;
  if (!take_digits(at, end, value, significant, zeros_left_out)) return std::nullopt;
  value.exponent += zeros_left_out;
  bool any_digit = at != whole;
  if (at != end && *at == '.') {
    const char* fraction = ++at;
    if (!take_digits(at, end, value, significant, zeros_left_out)) return std::nullopt;
    value.exponent -= static_cast<std::int32_t>(at - fraction) - zeros_left_out;
    any_digit = any_digit || at != fraction;
  }
  if (!any_digit || (exponent_allowed && !take_exponent(at, end, value)) || at != end)
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<Decimal> parse_decimal(std::string_view text) {
  return parse_number(text, true);
}

// The usual column (blanks, then digits with one point, to its end) in one
// pass over its bytes; anything else as parse_decimal reads it.
std::optional<Decimal> parse_decimal_without_exponent(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end && *at == ' ')
    ++at;
  const char* const start = at;
  const char* point = nullptr;
  std::uint64_t digits = 0;
  for (; at != end; ++at) {
    const unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
    if (digit <= 9) {
      digits = digits * 10 + digit;
    } else if (*at == '.' && point == nullptr) {
      point = at;
    } else {
      break;
    }
  }
  const std::ptrdiff_t length = at - start;
  const std::ptrdiff_t count = point != nullptr ? length - 1 : length;
  if (at != end || count == 0 || count > kMaxDigits) return parse_number(text, false);
  Decimal value;
  value.digits = digits;
  value.exponent = point != nullptr ? -static_cast<std::int32_t>(end - point - 1) : 0;
  return value;
}

Decimal normalized(Decimal value) {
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

std::optional<std::uint64_t> scaled_to(const Decimal& value, int decimals) {
  const Decimal v = normalized(value);
  if (v.digits == 0) return 0;
  const long shift = static_cast<long>(v.exponent) + decimals;
  if (shift >= 0) {
    if (shift > kMaxDigits) return std::nullopt;
    const std::uint64_t power = kPowersOfTen[static_cast<std::size_t>(shift)];
    if (v.digits > UINT64_MAX / power) return std::nullopt;
    return v.digits * power;
  }
  if (-shift > kMaxDigits) return 0;
  const std::uint64_t power = kPowersOfTen[static_cast<std::size_t>(-shift)];
  const std::uint64_t quotient = v.digits / power;
  return quotient + (v.digits % power >= power / 2 ? 1 : 0);
}

FiveDigits five_digits_of(const Decimal& value) {
  const Decimal v = normalized(value);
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
