// The OMM fields' text from a set's fields; see omm_text.h. No binary
// floating point except for a JSON number of more than 15 significant digits,
// whose shortest round-trip digits are those of the nearest double.
#include "formats/omm_text.h"

#include <array>
#include <charconv>
#include <cstring>

#include "elements/decimal.h"
#include "elements/group_rules.h"
#include "formats/writer.h"
#include "runtime/text_of.h"

namespace keplout::formats {

namespace {

/// Up to this many significant digits a decimal is its own shortest round-trip form.
constexpr int kExactDoubleDigits = 15;

// `value` in at least `width` digits.
void append_digits(OutputText& out, std::uint64_t value, int width = 1) {
  // A 64-bit value has at most 20 decimal digits, and the widths asked for here go no higher than
  // 8, so 24 bytes hold either.
  char digits[24];
  out.append(elements::digits_of(value, static_cast<std::size_t>(width), digits));
}

void append_zeros(OutputText& out, long count) {
  // A negative count must stop here: cast to an unsigned size it would ask for an enormous run of
  // zeros.
  if (count > 0) out.append(static_cast<std::size_t>(count), '0');
}

// "50.7130": rounded half up to `kDecimals` places (a constant, so that the
// divisions by its power of ten are multiplications).
template <int kDecimals>
void append_fixed(OutputText& out, const elements::Decimal& value) {
  // With four places the power is 10000, so 50.7130 is scaled to 507130 and split by it into 50
  // and 7130.
  constexpr std::uint64_t kPower = [] {
    std::uint64_t power = 1;
    for (int i = 0; i < kDecimals; ++i)
      power *= 10;
    return power;
  }();
  const std::uint64_t scaled = elements::scaled_to(value, kDecimals).value_or(0);
  // The sign is decided after rounding, so that a small negative value such as -0.00001 at four
  // places is "0.0000" and not "-0.0000".
  if (value.negative && scaled != 0) out += '-';
  append_digits(out, scaled / kPower);
  out += '.';
  // The remainder is padded to the full number of places: 50.0713 leaves 713, which must be
  // written "0713".
  append_digits(out, scaled % kPower, kDecimals);
}

// ".0001646": the digits with their point, none before it below 1; zero is "0".
void append_plain_without_leading_zero(OutputText& out, const elements::Decimal& value) {
  const elements::Decimal v = elements::normalized(value);
  if (v.digits == 0) {
    out += '0';
    return;
  }
  if (v.negative) out += '-';
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v.digits).ptr;
  const std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
  const auto count = static_cast<long>(digits.size());
  // For .0001646 the digits are 1646 with exponent -7, so the point stands at 4 - 7 = -3 and three
  // zeros go between it and the digits. For 50.7 they are 507 with exponent -1, so it stands at 2,
  // inside them.
  const long point = count + v.exponent;  // digits before the point
  if (point <= 0) {
    out += '.';
    append_zeros(out, -point);
    out += digits;
  } else if (point >= count) {
    out += digits;
    // A whole number gets back the zeros its exponent stands for: 15 with exponent 1 has its point
    // at 3, so one zero follows.
    append_zeros(out, point - count);
  } else {
    const auto whole = static_cast<std::size_t>(point);
    out.append(digits.substr(0, whole)).append(".").append(digits.substr(whole));
  }
}

// ".19181E-4": the mantissa's digits after the point, trailing zeros
// dropped, a signed exponent; zero is "0".
void append_point_exponent(OutputText& out, const elements::Decimal& value) {
  const elements::Decimal v = elements::normalized(value);
  if (v.digits == 0) {
    out += '0';
    return;
  }
  if (v.negative) out += '-';
  out += '.';
  // The digits are counted by how far the output grows, so nothing may be appended between this
  // mark and the subtraction below except the digits themselves.
  const std::size_t at = out.size();
  append_digits(out, v.digits);
  // For .19181E-4 the digits are 19181 with exponent -9. Moving the point in front of all five of
  // them gives 5 - 9 = -4.
  const long exponent = static_cast<long>(out.size() - at) + v.exponent;
  // An exponent of zero takes the plus sign, "E+0".
  out += exponent < 0 ? "E-" : "E+";
  append_digits(out, static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent));
}

// Digits and the power of ten of the first of them, in JSON's form.
void append_json_digits(OutputText& out, bool negative, std::string_view digits, long power) {
  if (negative) out += '-';
  const auto count = static_cast<long>(digits.size());
  // The digits 19181 with power -5 take the exponent form, "1.9181e-5", while 1646 with power -4
  // is still plain, "0.0001646". The digits must not be empty, which the callers ensure by writing
  // zero themselves.
  if (power < -4 || power >= 15) {
    out += digits[0];
    if (count > 1) out.append(".").append(digits.substr(1));
    out += power < 0 ? "e-" : "e+";
    append_digits(out, static_cast<std::uint64_t>(power < 0 ? -power : power));
  } else if (power < 0) {
    out += "0.";
    // The zero before the point already counts as one place, so power -4 needs three zeros after
    // it.
    append_zeros(out, -power - 1);
    out += digits;
  } else if (power + 1 >= count) {
    out += digits;
    append_zeros(out, power + 1 - count);
  } else {
    // Power 1 means two digits before the point: 50713 becomes "50.713".
    out.append(digits.substr(0, static_cast<std::size_t>(power + 1)))
        .append(".")
        .append(digits.substr(static_cast<std::size_t>(power + 1)));
  }
}

// "98067A  " is "1998-067A"; a blank designator is empty.
std::string_view object_id_of(const elements::Designator& designator, char (&scratch)[16]) {
  const std::string_view field =
      runtime::trimmed(std::string_view(designator.data(), designator.size()));
  // Taking a prefix of a shorter or empty field is allowed and gives what there is, so the size is
  // tested before either byte is read.
  const std::string_view year = field.substr(0, 2);
  // A designator that does not begin with two digits has no year to expand and is returned as it
  // stands, as a view of the set's own bytes. The result therefore may point into the set or into
  // the scratch buffer, and must outlive neither.
  if (year.size() < 2 || year[0] < '0' || year[0] > '9' || year[1] < '0' || year[1] > '9')
    return field;
  char* out = scratch;
  const auto put = [&out](std::string_view bytes) {
    std::memcpy(out, bytes.data(), bytes.size());
    out += bytes.size();
  };
  put(elements::century_of(year));
  put(year);
  put("-");
  put(field.substr(2));
  return std::string_view(scratch, static_cast<std::size_t>(out - scratch));
}

// "2018-08-17T01:24:13.995648": a year of four digits (every epoch of the
// element lines' years) in one step of its 26 bytes, two digits at a time.
void append_epoch(OutputText& out, const elements::Epoch& epoch) {
  const elements::CalendarTime time = calendar_of(epoch);
  const std::uint64_t seconds = time.microseconds_of_day / 1'000'000;
  const std::uint64_t microseconds = time.microseconds_of_day % 1'000'000;
  // The fast path looks up the year as two pairs of digits, so a year above 9999 would index past
  // the two-digit values. Other years take the field-by-field path below, which pads to four
  // digits but may grow longer.
  if (time.year >= 1000 && time.year <= 9999) {
    constexpr std::size_t kLength = 26;
    put_epoch_text(out.room_for(kLength), static_cast<std::uint64_t>(time.year),
                   static_cast<std::uint64_t>(time.month), static_cast<std::uint64_t>(time.day),
                   time.microseconds_of_day);
    // The bytes were written straight into the reserved room; they count as output once committed,
    // so the length must match what was written.
    out.commit(kLength);
    return;
  }
  append_digits(out, static_cast<std::uint64_t>(time.year), 4);
  out += '-';
  append_digits(out, static_cast<std::uint64_t>(time.month), 2);
  out += '-';
  append_digits(out, static_cast<std::uint64_t>(time.day), 2);
  out += 'T';
  // For example, 5053 seconds give 1 hour, 24 minutes and 13 seconds, written "01:24:13".
  append_digits(out, seconds / 3600, 2);
  out += ':';
  append_digits(out, seconds / 60 % 60, 2);
  out += ':';
  append_digits(out, seconds % 60, 2);
  out += '.';
  append_digits(out, microseconds, 6);
}

}  // namespace

// Bytes that are not UTF-8 are read as Latin-1, so that the output is valid UTF-8.
void append_json_string(OutputText& out, std::string_view text) {
  out += '"';
  append_utf8_text(out, text, [](OutputText& to, unsigned char byte) {
    if (byte == '"' || byte == '\\') {
      to += '\\';
      to += static_cast<char>(byte);
    } else if (byte < 0x20 || byte >= 0x7F) {
      append_hex_byte(to, "\\u00", byte, "");
    } else {
      to += static_cast<char>(byte);
    }
  });
  out += '"';
}

namespace {

// The epoch, and the numbers, in the catalog's own forms.
void append_generated_text(OutputText& out, const elements::ElementSet& set, OmmField field) {
  const elements::FieldRow& row = elements::row_of(field);
  switch (row.text) {
    case elements::TextForm::epoch:
      return append_epoch(out, set.fields.epoch);
    case elements::TextForm::fixed_8:
      // The table row holds a pointer to the member of the fields, so one case serves every field
      // that shares a text form.
      return append_fixed<8>(out, set.fields.*row.decimal);
    case elements::TextForm::fixed_4:
      return append_fixed<4>(out, set.fields.*row.decimal);
    case elements::TextForm::plain:
      return append_plain_without_leading_zero(out, set.fields.*row.decimal);
    case elements::TextForm::point_exponent:
      return append_point_exponent(out, set.fields.*row.decimal);
    // What remains is read through the row's integer member. Free text fields have to be turned
    // away before this call, as append_catalog_text does.
    default:
      return append_digits(out, set.fields.*row.integer);
  }
}

}  // namespace

void append_hex_byte(OutputText& out, const char* prefix, unsigned char byte, const char* suffix) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.append(prefix);
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
  out.append(suffix);
}

// The text must not be empty, since its first byte is read at once; append_utf8_text calls this
// with at least the byte it stands on.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t code = 0;
  // The leads 0xC0 and 0xC1 are left out because they could start nothing but overlong forms,
  // which is why the check below needs no case for two bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = code << 6 | (next & 0x3Fu);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

bool is_free_text_field(OmmField field) {
  return elements::row_of(field).text == elements::TextForm::text;
}

std::string_view free_text_of(const elements::ElementSet& set, OmmField field,
                              char (&scratch)[16]) {
  switch (field) {
    case OmmField::object_name:
      return set.object_name(scratch);
    case OmmField::object_id:
      return object_id_of(set.fields.designator, scratch);
    default:
      // The classification is the one free text field left at this point; a blank one gives an
      // empty text.
      if (set.fields.classification == ' ') return {};
      scratch[0] = set.fields.classification;
      return std::string_view(scratch, 1);
  }
}

void append_catalog_text(OutputText& out, const elements::ElementSet& set, OmmField field,
                         void (*append_free_text)(OutputText&, std::string_view)) {
  if (!is_free_text_field(field)) return append_generated_text(out, set, field);
  // The free text may be a view of this buffer, so it has to live until the escaping function has
  // consumed it.
  char scratch[16];
  append_free_text(out, free_text_of(set, field, scratch));
}

void append_json_value(OutputText& out, const elements::ElementSet& set, OmmField field) {
  if (is_free_text_field(field)) return append_catalog_text(out, set, field, append_json_string);
  if (field == OmmField::epoch) {
    out += '"';
    append_epoch(out, set.fields.epoch);
    out += '"';
    return;
  }
  const elements::FieldRow& row = elements::row_of(field);
  // A row without a decimal member is an integer field, so this test must come before the decimal
  // is read.
  if (row.decimal == nullptr) return append_digits(out, set.fields.*row.integer);
  append_json_number(out, set.fields.*row.decimal);
}

void append_json_number(OutputText& out, const elements::Decimal& value) {
  const elements::Decimal v = elements::normalized(value);
  if (v.digits == 0) {
    out += '0';
    return;
  }
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, v.digits);
  (void)error;
  const auto count = static_cast<long>(end - digits);
  if (count <= kExactDoubleDigits)
    return append_json_digits(out, v.negative,
                              std::string_view(digits, static_cast<std::size_t>(count)),
                              v.exponent + count - 1);
  // The nearest double's shortest digits, through its scientific form "d.ddde-xx".
  std::string text(digits, end);
  // The decimal is handed over as digits and exponent, such as "1234567890123456e-9", so the
  // parser does the one rounding to a double. The sign stays apart in v.negative.
  text += 'e';
  text += std::to_string(v.exponent);
  double number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  char shortest[40];
  const auto written =
      std::to_chars(shortest, shortest + sizeof shortest, number, std::chars_format::scientific);
  const std::string_view form(shortest, static_cast<std::size_t>(written.ptr - shortest));
  const std::size_t e = form.find('e');
  std::string mantissa(form.substr(0, e));
  // The mantissa "1.234567890123456" becomes bare digits, which with power 6 are written
  // "1234567.890123456".
  if (mantissa.size() > 1) mantissa.erase(1, 1);  // the point
  long power = 0;
  // std::from_chars accepts a minus sign but no plus, so a plus is stepped over; otherwise the
  // power would stay 0.
  std::from_chars(form.data() + e + 1 + (form[e + 1] == '+' ? 1 : 0), form.data() + form.size(),
                  power);
  while (mantissa.size() > 1 && mantissa.back() == '0')
    mantissa.pop_back();
  append_json_digits(out, v.negative, mantissa, power);
}

}  // namespace keplout::formats
