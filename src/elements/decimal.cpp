// Decimals in integers; see decimal.h.
#include "elements/decimal.h"

#include <array>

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

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

bool take_sign(std::string_view& text) {
  if (text.empty() || (text.front() != '-' && text.front() != '+')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

// Adds the digits to `value`, counting them in `count` and the significant
// ones (from the first that is not 0) in `significant`; false past kMaxDigits
// significant digits.
bool take_digits(std::string_view& text, Decimal& value, int& count, int& significant,
                 bool fraction) {
  while (!text.empty() && is_digit(text.front())) {
    const auto digit = static_cast<std::uint64_t>(text.front() - '0');
    text.remove_prefix(1);
    ++count;
    if (fraction) --value.exponent;
    if (value.digits == 0 && digit == 0) continue;
    if (++significant > kMaxDigits) return false;
    value.digits = value.digits * 10 + digit;
  }
  return true;
}

bool take_exponent(std::string_view& text, Decimal& value) {
  if (text.empty() || (text.front() != 'e' && text.front() != 'E')) return true;
  text.remove_prefix(1);
  const bool negative = take_sign(text);
  if (text.empty()) return false;
  int exponent = 0;
  while (!text.empty() && is_digit(text.front())) {
    if (exponent > 10'000) return false;
    exponent = exponent * 10 + (text.front() - '0');
    text.remove_prefix(1);
  }
  value.exponent += negative ? -exponent : exponent;
  return true;
}

}  // namespace

int digit_count(std::uint64_t value) {
  int count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

std::optional<Decimal> parse_decimal(std::string_view text) {
  text = trimmed(text);
  Decimal value;
  value.negative = take_sign(text);
  int whole = 0;
  int fraction = 0;
  int significant = 0;
  if (!take_digits(text, value, whole, significant, false)) return std::nullopt;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    if (!take_digits(text, value, fraction, significant, true)) return std::nullopt;
  }
  if (whole + fraction == 0 || !take_exponent(text, value) || !text.empty()) return std::nullopt;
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
