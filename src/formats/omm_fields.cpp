// The OMM fields of a set taken from its columns, as the CSV, JSON and XML
// writers print them. Numbers are written in a syntax that all three read
// (JSON's: a digit before the point, no leading zeros, no plus sign); a field
// whose columns hold no number is left empty (null in JSON).
#include <cstdio>

#include "elements/group_rules.h"
#include "formats/omm_fields.h"
#include "formats/writer.h"
#include "runtime/text_of.h"

namespace keplout::formats {

namespace {

// Compares against the ASCII bounds directly, so the locale has no say and a negative char is just
// "not a digit", which std::isdigit doesn't promise.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Strips spaces and tabs alone; a line end at either side stays. The result is a view of the
// caller's bytes, empty for a blank text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Moves the caller's view past the digits it returns, so that the number parsers can go on at the
// next unread byte. An empty result means that no digit stood there.
std::string_view take_digits(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && is_digit(text[n]))
    ++n;
  const std::string_view digits = text.substr(0, n);
  text.remove_prefix(n);
  return digits;
}

// Digits without their leading zeros, "0" when nothing is left.
void append_whole_part(std::string& out, std::string_view digits) {
  // Stops at the last digit, so "000" gives "0" and "051" gives "51". No digits at all also give
  // "0", which is how ".5" gets the digit JSON wants before the point.
  while (digits.size() > 1 && digits.front() == '0')
    digits.remove_prefix(1);
  out.append(digits.empty() ? std::string_view("0") : digits);
}

// A decimal as printed in the columns (" .00001234", "051.6408", "-.5").
bool decimal_text(std::string_view text, std::string& out) {
  text = trimmed(text);
  bool negative = false;
  // The sign is only remembered here. Nothing goes to `out` until the whole text is accepted, so a
  // refusal leaves `out` as it was.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::string_view whole = take_digits(text);
  std::string_view fraction;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    fraction = take_digits(text);
  }
  // A blank field, a lone sign or a lone point has no digits and is no number.
  if (whole.empty() && fraction.empty()) return false;
  std::string_view exponent;
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    exponent = text;
    // The check runs on a copy, since take_digits eats what it reads; `exponent` keeps its sign
    // and digits for the output. A bare "E", or anything after the digits, is refused.
    std::string_view rest = text.substr(1);
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
    if (take_digits(rest).empty() || !rest.empty()) return false;
    text = {};
  }
  // Whatever is left over refuses the field, such as a blank between digits ("1 2").
  if (!text.empty()) return false;
  if (negative) out += '-';
  append_whole_part(out, whole);
  if (!fraction.empty()) out.append(".").append(fraction);
  if (!exponent.empty()) out.append("E").append(exponent.substr(1));
  return true;
}

// A number with an assumed decimal point before its digits and a one-digit
// exponent (" 12345-4" is 0.12345E-4).
bool assumed_decimal_text(std::string_view text, std::string& out) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::string_view digits = take_digits(text);
  // After the digits exactly two characters must remain: the exponent's sign, where a blank counts
  // as plus, and its one digit.
  if (digits.empty() || text.size() != 2 || (text[0] != '-' && text[0] != '+' && text[0] != ' ') ||
      !is_digit(text[1]))
    return false;
  // All zeros are written as a bare 0, without sign or exponent: " 00000-0" gives "0".
  if (digits.find_first_not_of('0') == std::string_view::npos) {
    out += '0';
    return true;
  }
  if (negative) out += '-';
  out.append("0.").append(digits).append("E");
  // Only a minus is written: "12345+1" gives "0.12345E1", "-11606-4" gives "-0.11606E-4".
  if (text[0] == '-') out += '-';
  out += text[1];
  return true;
}

// Digits as a whole number; blank columns count as 0.
bool integer_text(std::string_view text, std::string& out) {
  // Only the outer blanks are dropped; a sign or a blank between digits refuses the field.
  text = trimmed(text);
  for (const char c : text)
    if (!is_digit(c)) return false;
  append_whole_part(out, text);
  return true;
}

// "98067A  " is "1998-067A"; a blank designator is empty.
void object_id_text(std::string_view line_1, std::string& out) {
  const std::string_view designator = elements::columns(line_1, 10, 8);
  if (trimmed(designator).empty()) return;
  const std::string_view year = designator.substr(0, 2);
  // Without a two-digit year there is no century to add, so the designator is passed on as it
  // stands, trimmed.
  if (year.size() != 2 || !is_digit(year[0]) || !is_digit(year[1])) {
    out.append(trimmed(designator));
    return;
  }
  out.append(elements::century_of(year)).append(year).append("-");
  // The year check proves at least two characters, so substr(2, 3) can't throw; the min does the
  // same for a designator shorter than five.
  out.append(designator.substr(2, 3))
      .append(trimmed(designator.substr(std::min<std::size_t>(5, designator.size()))));
}

// `value` in exactly `width` digits.
void append_digits(std::string& out, std::uint64_t value, int width) {
  // Twenty digits hold the largest 64-bit value, so `width` must not exceed 20. Filled from the
  // right: 7 in width 2 is "07", and digits beyond the width are dropped.
  char digits[20];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

// "2018-08-17T01:24:13.995648"
void epoch_text(std::string_view line_1, std::string& out) {
  const std::optional<elements::Epoch> epoch = elements::epoch_of(line_1);
  if (!epoch) return;
  const elements::CalendarTime time = calendar_of(*epoch);
  // Whole-number arithmetic, so nothing is rounded: 5,053,995,648 microseconds are 5053 seconds,
  // that is 01:24:13, and the remainder 995648 is the fraction.
  const std::uint64_t seconds = time.microseconds_of_day / 1'000'000;
  append_digits(out, static_cast<std::uint64_t>(time.year), 4);
  out += '-';
  append_digits(out, static_cast<std::uint64_t>(time.month), 2);
  out += '-';
  append_digits(out, static_cast<std::uint64_t>(time.day), 2);
  out += 'T';
  append_digits(out, seconds / 3600, 2);
  out += ':';
  append_digits(out, seconds / 60 % 60, 2);
  out += ':';
  append_digits(out, seconds % 60, 2);
  out += '.';
  append_digits(out, time.microseconds_of_day % 1'000'000, 6);
}

// OBJECT_NAME: the name line without its trailing blanks and a leading "0 ".
void object_name_text(const elements::ElementSet& set, std::string& out) {
  char built[16];
  std::string_view name = trimmed(name_line_of(set, built));
  // The blank is part of the test, so a name that merely begins with a zero keeps it.
  if (name.starts_with("0 ")) name = trimmed(name.substr(2));
  out.append(name);
}

// The conversion is this call's first argument, so it has already run, and filled `out` if it
// succeeded, when the body starts.
void number_or_empty(bool ok, std::string& out) {
  if (!ok) out.clear();
}

}  // namespace

void append_hex_byte(std::string& out, const char* prefix, unsigned char byte, const char* suffix) {
  // The buffer takes 13 characters of prefix and suffix together, besides the two digits and the
  // NUL. Callers must keep within that, since snprintf returns the untruncated length, which is
  // then appended.
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%s%02X%s", prefix, byte, suffix);
  out.append(text, static_cast<std::size_t>(length));
}

// Whether every byte of `text` stands for itself in JSON and XML text.
bool is_plain(std::string_view text) {
  for (const char c : text) {
    // Unsigned, so that bytes past ASCII compare as 0x80 and up; they count as not plain, as do
    // control bytes and DEL.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\' || c == '&' || c == '<' || c == '>')
      return false;
  }
  return true;
}

// Indexed by the field constants, as `values` is: a name moved or added here needs the same change
// in their enum.
const std::array<std::string_view, OmmFields::kCount> OmmFields::kNames = {
    "OBJECT_NAME",     "OBJECT_ID",           "EPOCH",
    "MEAN_MOTION",     "ECCENTRICITY",        "INCLINATION",
    "RA_OF_ASC_NODE",  "ARG_OF_PERICENTER",   "MEAN_ANOMALY",
    "EPHEMERIS_TYPE",  "CLASSIFICATION_TYPE", "NORAD_CAT_ID",
    "ELEMENT_SET_NO",  "REV_AT_EPOCH",        "BSTAR",
    "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT",
};

// The epoch is among the strings because its dashes and colons fit no JSON number.
bool OmmFields::is_string(std::size_t field) {
  return field == object_name || field == object_id || field == epoch ||
         field == classification_type;
}

void OmmFields::take(const elements::ElementSet& set) {
  // The helpers append, so a value left from the set before would run into the new one.
  for (std::string& value : values)
    value.clear();
  const std::string_view l1 = set.line_1;
  const std::string_view l2 = set.line_2;
  object_name_text(set, values[object_name]);
  object_id_text(l1, values[object_id]);
  epoch_text(l1, values[epoch]);
  // Columns are given as a start counted from 1 and a width: 53 and 11 are columns 53 to 63.
  number_or_empty(decimal_text(elements::columns(l2, 53, 11), values[mean_motion]),
                  values[mean_motion]);
  // The columns hold only the digits after an assumed point, so one is put in front: "0006703"
  // becomes ".0006703", then "0.0006703".
  const std::string_view eccentricity_digits = trimmed(elements::columns(l2, 27, 7));
  number_or_empty(
      !eccentricity_digits.empty() &&
          decimal_text(runtime::text_of({".", eccentricity_digits}), values[eccentricity]),
      values[eccentricity]);
  number_or_empty(decimal_text(elements::columns(l2, 9, 8), values[inclination]),
                  values[inclination]);
  number_or_empty(decimal_text(elements::columns(l2, 18, 8), values[ra_of_asc_node]),
                  values[ra_of_asc_node]);
  number_or_empty(decimal_text(elements::columns(l2, 35, 8), values[arg_of_pericenter]),
                  values[arg_of_pericenter]);
  number_or_empty(decimal_text(elements::columns(l2, 44, 8), values[mean_anomaly]),
                  values[mean_anomaly]);
  // Blank columns give "0" here, whereas a blank classification below stays empty.
  number_or_empty(integer_text(elements::columns(l1, 63, 1), values[ephemeris_type]),
                  values[ephemeris_type]);
  values[classification_type].append(trimmed(elements::columns(l1, 8, 1)));
  // Without a catalog number the field keeps the empty value from the clearing above.
  if (const auto number = elements::catalog_number_of(elements::catalog_field(l1)))
    values[norad_cat_id] = std::to_string(*number);
  number_or_empty(integer_text(elements::columns(l1, 65, 4), values[element_set_no]),
                  values[element_set_no]);
  number_or_empty(integer_text(elements::columns(l2, 64, 5), values[rev_at_epoch]),
                  values[rev_at_epoch]);
  number_or_empty(assumed_decimal_text(elements::columns(l1, 54, 8), values[bstar]), values[bstar]);
  // This column prints its own decimal point, unlike BSTAR and the second derivative, whose point
  // is assumed; hence the different parser.
  number_or_empty(decimal_text(elements::columns(l1, 34, 10), values[mean_motion_dot]),
                  values[mean_motion_dot]);
  number_or_empty(assumed_decimal_text(elements::columns(l1, 45, 8), values[mean_motion_ddot]),
                  values[mean_motion_ddot]);
}

}  // namespace keplout::formats
