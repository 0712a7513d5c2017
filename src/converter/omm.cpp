// The OMM formats: the fields of a set taken from its columns, and the CSV,
// JSON and XML layouts that public catalogs publish. Numbers are written in
// a syntax that all three read (JSON's: a digit before the point, no leading
// zeros, no plus sign); a field whose columns hold no number is left empty
// (null in JSON).
#include <cstdio>

#include "converter/element_writer.h"
#include "converter/group_rules.h"
#include "converter/text_of.h"

namespace keplout {

namespace {

// The values index OmmFields::values and kNames alike, so a field added or moved here must take
// the same place in kNames. CSV and JSON print in this order; write_xml picks its fields by name.
enum Field : std::size_t {
  object_name,
  object_id,
  epoch,
  mean_motion,
  eccentricity,
  inclination,
  ra_of_asc_node,
  arg_of_pericenter,
  mean_anomaly,
  ephemeris_type,
  classification_type,
  norad_cat_id,
  element_set_no,
  rev_at_epoch,
  bstar,
  mean_motion_dot,
  mean_motion_ddot,
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Works as a cursor: the leading digits are cut from the caller's `text`, which then starts at the
// first other character; no digits gives an empty view and leaves `text` alone.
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
  // Stops at one digit, so "000" becomes "0" and "051" becomes "51".
  while (digits.size() > 1 && digits.front() == '0')
    digits.remove_prefix(1);
  out.append(digits.empty() ? std::string_view("0") : digits);
}

// A decimal as printed in the columns (" .00001234", "051.6408", "-.5").
bool decimal_text(std::string_view text, std::string& out) {
  // Reads sign, whole part, fraction and exponent in turn, and appends only once the whole text
  // has passed, so a refusal leaves `out` as it was. "-.5" has an empty whole part and the
  // fraction "5", which gives "-0.5".
  text = trimmed(text);
  bool negative = false;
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
  // One side of the point is enough, but a blank field, a lone sign or a lone point is no number.
  if (whole.empty() && fraction.empty()) return false;
  std::string_view exponent;
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    exponent = text;
    std::string_view rest = text.substr(1);
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
    // An exponent needs digits and must run to the end: "1.5e-3" becomes "1.5E-3", while "1e" is
    // refused.
    if (take_digits(rest).empty() || !rest.empty()) return false;
    text = {};
  }
  if (!text.empty()) return false;
  if (negative) out += '-';
  append_whole_part(out, whole);
  // An empty fraction drops the point too, as JSON wants a digit after it: "5." becomes "5".
  if (!fraction.empty()) out.append(".").append(fraction);
  if (!exponent.empty()) out.append("E").append(exponent.substr(1));
  return true;
}

// A number with an assumed decimal point before its digits and a one-digit
// exponent (" 12345-4" is 0.12345E-4).
bool assumed_decimal_text(std::string_view text, std::string& out) {
  // "-11606-4" splits into the sign, the digits "11606" and the rest "-4", and comes out as
  // "-0.11606E-4".
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::string_view digits = take_digits(text);
  // Exactly a sign and one digit must follow the digits. A blank counts as plus, so "12345 3"
  // becomes "0.12345E3".
  if (digits.empty() || text.size() != 2 || (text[0] != '-' && text[0] != '+' && text[0] != ' ') ||
      !is_digit(text[1]))
    return false;
  // Zero is written plainly, without sign or exponent: "-00000-0" becomes "0".
  if (digits.find_first_not_of('0') == std::string_view::npos) {
    out += '0';
    return true;
  }
  if (negative) out += '-';
  out.append("0.").append(digits).append("E");
  if (text[0] == '-') out += '-';
  out += text[1];
  return true;
}

// Digits as a whole number; blank columns count as 0.
bool integer_text(std::string_view text, std::string& out) {
  text = trimmed(text);
  // A sign, point or inner blank refuses the field. Empty text passes the loop, and
  // append_whole_part then writes "0".
  for (const char c : text)
    if (!is_digit(c)) return false;
  append_whole_part(out, text);
  return true;
}

// "98067A  " is "1998-067A"; a blank designator is empty.
void object_id_text(std::string_view line_1, std::string& out) {
  const std::string_view designator = columns(line_1, 10, 8);
  if (trimmed(designator).empty()) return;
  const std::string_view year = designator.substr(0, 2);
  if (year.size() != 2 || !is_digit(year[0]) || !is_digit(year[1])) {
    out.append(trimmed(designator));
    return;
  }
  out.append(century_of(year)).append(year).append("-");
  // The year test has shown at least two characters, so substr(2, 3) is in range; the min keeps
  // the second start within a short designator, where substr would throw. "98067A  " gives "067"
  // and then "A".
  out.append(designator.substr(2, 3)).append(trimmed(designator.substr(std::min<std::size_t>(5, designator.size()))));
}

// `value` in exactly `width` digits.
void append_digits(std::string& out, std::uint64_t value, int width) {
  // Fills from the right, so a small value gets leading zeros (7 in width 2 is "07") and one too
  // large loses its top digits. `width` must not pass the 20 characters of the array.
  char digits[20];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

// "2018-08-17T01:24:13.995648"
void epoch_text(std::string_view line_1, std::string& out) {
  const std::optional<Epoch> epoch = epoch_of(line_1);
  if (!epoch) return;
  const CalendarTime time = calendar_of(*epoch);
  // Whole numbers keep the split exact: 5053995648 microseconds are 5053 seconds, which give hour
  // 1, minute 84 % 60 = 24 and second 13, with 995648 left for the fraction.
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
void object_name_text(const ElementSet& set, std::string& out) {
  char built[16];
  std::string_view name = trimmed(name_line_of(set, built));
  // The prefix is tested after trimming, so a name line of just "0 " is already "0" and stays so.
  if (name.starts_with("0 ")) name = trimmed(name.substr(2));
  out.append(name);
}

// The parser call in the first argument has finished before this body runs, so the same string can
// be its output and be cleared here when it reports no number.
void number_or_empty(bool ok, std::string& out) {
  if (!ok) out.clear();
}

// --- escaping

bool needs_csv_quotes(std::string_view text) {
  for (const char c : text)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

// A quote inside a quoted cell is doubled: A "B" becomes "A ""B""".
void append_csv(std::string& out, std::string_view text) {
  if (!needs_csv_quotes(text)) {
    out.append(text);
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Both callers build six characters, which fit `text`. snprintf returns the length it wanted, so a
// longer prefix or suffix needs a larger array, or the append would read past it.
void append_hex_byte(std::string& out, const char* prefix, unsigned char byte, const char* suffix) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%s%02X%s", prefix, byte, suffix);
  out.append(text, static_cast<std::size_t>(length));
}

// Whether every byte of `text` stands for itself in JSON and XML text.
bool is_plain(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\' || c == '&' || c == '<' || c == '>')
      return false;
  }
  return true;
}

// Bytes above 127 are read as Latin-1, so that the output is valid UTF-8.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  if (is_plain(text)) {
    out.append(text).append("\"");
    return;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      append_hex_byte(out, "\\u00", byte, "");
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_xml_text(std::string& out, std::string_view text) {
  if (is_plain(text)) {
    out.append(text);
    return;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (byte >= 0x80) {
          append_hex_byte(out, "&#x", byte, ";");
        } else if (byte < 0x20 && c != '\t') {
          out += '?';  // not a character XML can hold
        } else {
          out += c;
        }
    }
  }
}

void append_xml_element(std::string& out, std::string_view name, std::string_view value) {
  out.append("<").append(name).append(">");
  append_xml_text(out, value);
  out.append("</").append(name).append(">");
}

}  // namespace

const std::array<std::string_view, OmmFields::kCount> OmmFields::kNames = {
    "OBJECT_NAME",     "OBJECT_ID",        "EPOCH",          "MEAN_MOTION",
    "ECCENTRICITY",    "INCLINATION",      "RA_OF_ASC_NODE", "ARG_OF_PERICENTER",
    "MEAN_ANOMALY",    "EPHEMERIS_TYPE",   "CLASSIFICATION_TYPE",
    "NORAD_CAT_ID",    "ELEMENT_SET_NO",   "REV_AT_EPOCH",   "BSTAR",
    "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT",
};

// Decides how JSON prints a field: one listed here is quoted and escaped, one not listed goes out
// bare and must hold number text or be empty.
bool OmmFields::is_string(std::size_t field) {
  return field == object_name || field == object_id || field == epoch ||
         field == classification_type;
}

void OmmFields::take(const ElementSet& set) {
  // The parsers append, so without this a set's values would run on from those of the set before.
  for (std::string& value : values)
    value.clear();
  const std::string_view l1 = set.line_1;
  const std::string_view l2 = set.line_2;
  object_name_text(set, values[object_name]);
  object_id_text(l1, values[object_id]);
  epoch_text(l1, values[epoch]);
  number_or_empty(decimal_text(columns(l2, 53, 11), values[mean_motion]), values[mean_motion]);
  // The columns hold the digits after an assumed point, so one is put in front: "0003457" becomes
  // ".0003457" and then "0.0003457".
  const std::string_view eccentricity_digits = trimmed(columns(l2, 27, 7));
  number_or_empty(!eccentricity_digits.empty() &&
                      decimal_text(text_of({".", eccentricity_digits}), values[eccentricity]),
                  values[eccentricity]);
  number_or_empty(decimal_text(columns(l2, 9, 8), values[inclination]), values[inclination]);
  number_or_empty(decimal_text(columns(l2, 18, 8), values[ra_of_asc_node]),
                  values[ra_of_asc_node]);
  number_or_empty(decimal_text(columns(l2, 35, 8), values[arg_of_pericenter]),
                  values[arg_of_pericenter]);
  number_or_empty(decimal_text(columns(l2, 44, 8), values[mean_anomaly]), values[mean_anomaly]);
  number_or_empty(integer_text(columns(l1, 63, 1), values[ephemeris_type]),
                  values[ephemeris_type]);
  values[classification_type].append(trimmed(columns(l1, 8, 1)));
  if (const auto number = catalog_number_of(catalog_field(l1)))
    values[norad_cat_id] = std::to_string(*number);
  number_or_empty(integer_text(columns(l1, 65, 4), values[element_set_no]),
                  values[element_set_no]);
  number_or_empty(integer_text(columns(l2, 64, 5), values[rev_at_epoch]), values[rev_at_epoch]);
  // BSTAR and the second derivative are printed without their point and need assumed_decimal_text;
  // the first derivative between them has its point in the columns.
  number_or_empty(assumed_decimal_text(columns(l1, 54, 8), values[bstar]), values[bstar]);
  number_or_empty(decimal_text(columns(l1, 34, 10), values[mean_motion_dot]),
                  values[mean_motion_dot]);
  number_or_empty(assumed_decimal_text(columns(l1, 45, 8), values[mean_motion_ddot]),
                  values[mean_motion_ddot]);
}

void ElementWriter::write_csv() {
  for (std::size_t i = 0; i < OmmFields::kCount; ++i) {
    if (i > 0) buffer_ += ',';
    append_csv(buffer_, fields_.values[i]);
  }
  line_end();
}

void ElementWriter::write_json() {
  // The comma goes before a set, not after it, so the last one has none behind it; the closing
  // line end is left to the next set or to end.
  if (!first_) buffer_ += ',';
  line_end();
  buffer_ += '{';
  for (std::size_t i = 0; i < OmmFields::kCount; ++i) {
    if (i > 0) buffer_ += ", ";
    append_json_string(buffer_, OmmFields::kNames[i]);
    buffer_ += ": ";
    const std::string& value = fields_.values[i];
    if (OmmFields::is_string(i)) {
      append_json_string(buffer_, value);
    } else {
      // Bare text is valid here because the number parsers write only digits, signs, a point and
      // an E; an empty value would break the JSON, hence null.
      buffer_.append(value.empty() ? std::string_view("null") : std::string_view(value));
    }
  }
  buffer_ += '}';
}

void ElementWriter::write_xml() {
  const auto& v = fields_.values;
  const auto element = [this, &v](Field field) {
    append_xml_element(buffer_, OmmFields::kNames[field], v[field]);
  };
  buffer_.append(R"(<omm id="CCSDS_OMM_VERS" version="2.0">)");
  line_end();
  buffer_.append("<header>");
  append_xml_element(buffer_, "CREATION_DATE", creation_date_);
  append_xml_element(buffer_, "ORIGINATOR", "keplout");
  buffer_.append("</header>");
  line_end();
  buffer_.append("<body><segment>");
  line_end();
  buffer_.append("<metadata>");
  element(object_name);
  element(object_id);
  // These four do not come from the lines: they state the centre, frame, time scale and theory
  // that two-line elements are defined for.
  append_xml_element(buffer_, "CENTER_NAME", "EARTH");
  append_xml_element(buffer_, "REF_FRAME", "TEME");
  append_xml_element(buffer_, "TIME_SYSTEM", "UTC");
  append_xml_element(buffer_, "MEAN_ELEMENT_THEORY", "SGP4");
  buffer_.append("</metadata>");
  line_end();
  buffer_.append("<data>");
  line_end();
  buffer_.append("<meanElements>");
  for (const Field field : {epoch, mean_motion, eccentricity, inclination, ra_of_asc_node,
                            arg_of_pericenter, mean_anomaly})
    element(field);
  buffer_.append("</meanElements>");
  line_end();
  buffer_.append("<tleParameters>");
  for (const Field field : {ephemeris_type, classification_type, norad_cat_id, element_set_no,
                            rev_at_epoch, bstar, mean_motion_dot, mean_motion_ddot})
    element(field);
  buffer_.append("</tleParameters>");
  line_end();
  buffer_.append("</data>");
  line_end();
  buffer_.append("</segment></body>");
  line_end();
  buffer_.append("</omm>");
  // Ends the line, so the next set or the closing ndm tag starts on its own.
  line_end();
}

}  // namespace keplout
