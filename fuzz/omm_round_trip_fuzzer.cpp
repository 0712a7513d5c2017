// Fuzz target: element-set fields written in each OMM format and read back.
//
// The bytes are taken as the fields of one set, drawn in the precision the
// public catalog's text keeps (angles to 4 decimals, mean motion to 8, the
// rest up to 15 significant digits), and a name of printable ASCII or UTF-8.
// Half the inputs draw fields in the element lines' own precision.
// Properties: for CSV, JSON, XML and KVN, the set written and read back by
// that format's reader gives the same fields by value and the same name;
// and when the fields fit the element lines, the lines written from them are
// valid, read back into fields that write the very same lines (and the same
// values, but for BSTAR and the second derivative, rounded to five digits,
// and the epoch, rounded to the lines' 864 microseconds).
#include <cstdint>
#include <string>
#include <vector>

#include "elements/columns.h"
#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "formats/omm_text.h"
#include "formats/writer.h"
#include "fuzz_support.h"
#include "omm_reader_fuzz.h"

namespace keplout::fuzz {
namespace {

/// The input's bytes as a stream of small numbers (zeros once it runs out).
class Draw {
 public:
  explicit Draw(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t below(std::uint64_t limit) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8 && limit >> (8 * i) != 0; ++i)
      value = value << 8 | byte();
    return limit == 0 ? 0 : value % limit;
  }
  std::uint8_t byte() { return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : 0; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

constexpr std::uint64_t kMicrosecondsPerDay = 86'400'000'000;
constexpr std::uint64_t kPowers[] = {1,
                                     10,
                                     100,
                                     1000,
                                     10'000,
                                     100'000,
                                     1'000'000,
                                     10'000'000,
                                     100'000'000,
                                     1'000'000'000,
                                     10'000'000'000,
                                     100'000'000'000,
                                     1'000'000'000'000,
                                     10'000'000'000'000,
                                     100'000'000'000'000,
                                     1'000'000'000'000'000};

// Up to `digits` significant digits, at most `decimals` of them after the point.
elements::Decimal decimal(Draw& draw, int digits, int decimals, int max_exponent, bool sign) {
  elements::Decimal value;
  value.digits = draw.below(kPowers[digits]);
  value.exponent = -static_cast<int>(draw.below(static_cast<std::uint64_t>(decimals + 1)));
  if (max_exponent > 0)
    value.exponent += static_cast<int>(draw.below(static_cast<std::uint64_t>(max_exponent)));
  value.negative = sign && draw.byte() % 2 == 1;
  return value;
}

elements::Decimal scaled(std::uint64_t digits, int exponent, bool negative = false) {
  return {digits, exponent, negative && digits != 0};
}

// Fields that the element lines can hold (but for rounding BSTAR and the
// second derivative to five digits): the lines' round trip is checked on them.
void draw_line_values(Draw& draw, elements::ElementFields& f) {
  f.catalog_number = static_cast<std::uint32_t>(draw.below(340'000));
  f.mean_motion_dot = scaled(draw.below(100'000'000), -8, draw.byte() % 2 == 1);
  for (elements::Decimal* value : {&f.mean_motion_ddot, &f.bstar}) {
    const auto digits = static_cast<int>(1 + draw.below(15));
    *value = scaled(draw.below(kPowers[digits]), -digits + static_cast<int>(draw.below(19)) - 9,
                    draw.byte() % 2 == 1);
  }
  f.ephemeris_type = 0;  // SGP4's elements: OMM of another type is refused
  f.element_set_number = static_cast<std::uint32_t>(draw.below(10'000));
  f.inclination = scaled(draw.below(1'800'001), -4);
  f.ra_of_asc_node = scaled(draw.below(3'600'001), -4);
  f.eccentricity = scaled(draw.below(10'000'000), -7);
  f.arg_of_pericenter = scaled(draw.below(3'600'001), -4);
  f.mean_anomaly = scaled(draw.below(3'600'001), -4);
  f.mean_motion = scaled(draw.below(10'000'000'000), -8);
  f.revolution_number = static_cast<std::uint32_t>(draw.below(100'000));
}

// Any fields the OMM formats hold in the catalog's precision.
void draw_omm_values(Draw& draw, elements::ElementFields& f) {
  f.catalog_number = static_cast<std::uint32_t>(draw.below(1'000'000'000));
  f.mean_motion_dot = decimal(draw, 15, 20, 3, true);
  f.mean_motion_ddot = decimal(draw, 15, 20, 3, true);
  f.bstar = decimal(draw, 15, 20, 3, true);
  f.ephemeris_type = 0;
  f.element_set_number = static_cast<std::uint32_t>(draw.below(12'000));
  f.inclination = decimal(draw, 7, 4, 0, false);
  f.ra_of_asc_node = decimal(draw, 7, 4, 0, false);
  f.eccentricity = decimal(draw, 15, 16, 0, false);
  f.arg_of_pericenter = decimal(draw, 7, 4, 0, false);
  f.mean_anomaly = decimal(draw, 7, 4, 0, false);
  f.mean_motion = decimal(draw, 11, 8, 0, false);
  f.revolution_number = static_cast<std::uint32_t>(draw.below(120'000));
}

elements::ElementFields fields_of(Draw& draw, bool& in_line_precision) {
  elements::ElementFields f;
  in_line_precision = draw.byte() % 2 == 0;
  if (in_line_precision) {
    draw_line_values(draw, f);
  } else {
    draw_omm_values(draw, f);
  }
  f.classification = "UCSX"[draw.below(4)];
  if (draw.byte() % 4 != 0) {
    const std::string id = std::to_string(10 + draw.below(90)) +
                           std::to_string(100 + draw.below(900)) +
                           std::string(1 + draw.below(3), static_cast<char>('A' + draw.below(26)));
    f.designator.fill(' ');
    for (std::size_t i = 0; i < id.size() && i < 8; ++i)
      f.designator[i] = id[i];
  }
  f.epoch = {1957 + static_cast<int>(draw.below(100)), draw.below(365 * kMicrosecondsPerDay)};
  return f;
}

std::string name_of(Draw& draw) {
  static const char* const kPieces[] = {"ISS",
                                        " ",
                                        "(ZARYA)",
                                        "-",
                                        "1",
                                        "&",
                                        "<",
                                        "\"",
                                        "'",
                                        ",",
                                        "\xC3\x89",
                                        "\xE2\x82\xAC",
                                        "\xF0\x9F\x9B\xB0",
                                        "#"};
  std::string name;
  const std::uint64_t count = draw.below(6);
  for (std::uint64_t i = 0; i < count; ++i)
    name += kPieces[draw.below(std::size(kPieces))];
  return name;
}

const struct {
  formats::OutputFormat format;
  formats::Layout layout;
  const char* name;
} kFormats[] = {
    {formats::OutputFormat::csv, formats::Layout::omm_csv, "CSV"},
    {formats::OutputFormat::json, formats::Layout::omm_json, "JSON"},
    {formats::OutputFormat::xml, formats::Layout::omm_xml, "XML"},
    {formats::OutputFormat::kvn, formats::Layout::omm_kvn, "KVN"},
};

void check_omm(const elements::ElementSet& set) {
  char built[16];
  const std::string name(set.object_name(built));
  for (const auto& f : kFormats) {
    const std::string text = written_as(f.format, set, f.format != formats::OutputFormat::json);
    const auto reader = formats::make_omm_reader(f.layout, text);
    formats::OmmRecord record;
    require(reader->next(record),
            [&] { return std::string(f.name) + " gives no record: " + text; });
    elements::ElementSet back;
    const std::optional<std::string> problem = formats::take_record(record, back);
    require(!problem, [&] { return std::string(f.name) + ": " + *problem + " in " + text; });
    require(back.fields.same_values(set.fields),
            [&] { return std::string(f.name) + " gives other fields: " + text; });
    require(std::string(back.object_name(built)) == name || name.empty(),
            [&] { return std::string(f.name) + " gives another name: " + text; });
    require(!reader->next(record), [&] { return std::string(f.name) + " gives two records"; });
  }
}

// A set read from lines is written from its columns when they are usual:
// the same text as from the fields read from them, in every format.
void check_written_from_lines(std::string_view l1, std::string_view l2,
                              const elements::ElementFields& read, const std::string& name) {
  elements::ElementSet set;
  set.line_1 = l1;
  set.line_2 = l2;
  set.name = name;
  set.name_source = name.empty() ? elements::NameSource::built : elements::NameSource::bulletin;
  for (const auto& f : kFormats) {
    elements::ElementSet ready = set;
    require(!formats::prepare_for_writing(f.format, ready),
            [&] { return std::string(f.name) + " refuses lines that parse: " + std::string(l1); });
    elements::ElementSet from_fields = set;
    from_fields.fields = read;
    const std::string columns_text = written_as(f.format, ready);
    require(columns_text == written_as(f.format, from_fields), [&] {
      return std::string(f.name) + " from the columns differs from the fields: " + columns_text;
    });
  }
}

void check_lines(const elements::ElementFields& fields, bool in_line_precision,
                 const std::string& name) {
  elements::ElementLine line_1;
  elements::ElementLine line_2;
  if (elements::lines_of_fields(fields, line_1, line_2)) return;
  const std::string_view l1(line_1.data(), line_1.size());
  const std::string_view l2(line_2.data(), line_2.size());
  require(!elements::check_element_set(l1, l2),
          [&] { return "invalid lines: " + std::string(l1); });
  elements::ElementFields back;
  const auto failure = elements::fields_of_lines(l1, l2, back);
  require(!failure, [&] { return "written lines do not parse: " + std::string(l1); });
  check_written_from_lines(l1, l2, back, name);
  elements::ElementLine again_1;
  elements::ElementLine again_2;
  require(
      !elements::lines_of_fields(back, again_1, again_2) && again_1 == line_1 && again_2 == line_2,
      [&] { return "lines read and written again differ: " + std::string(l1); });
  if (!in_line_precision) return;
  elements::ElementFields unrounded = back;
  unrounded.bstar = fields.bstar;
  unrounded.mean_motion_ddot = fields.mean_motion_ddot;
  unrounded.epoch = fields.epoch;
  const std::uint64_t drift = back.epoch.microseconds > fields.epoch.microseconds
                                  ? back.epoch.microseconds - fields.epoch.microseconds
                                  : fields.epoch.microseconds - back.epoch.microseconds;
  require(drift <= 432 || back.epoch.year != fields.epoch.year,
          [&] { return "the epoch moves by more than half a line's unit: " + std::string(l1); });
  require(unrounded.same_values(fields), [&] {
    return "the lines do not hold the fields' values: " + std::string(l1) + " / " + std::string(l2);
  });
}

void check(std::string_view bytes) {
  Draw draw(bytes);
  elements::ElementSet set;
  set.from_fields = true;
  bool in_line_precision = false;
  set.fields = fields_of(draw, in_line_precision);
  const std::string name = name_of(draw);
  set.name = name;
  set.name_source = name.empty() ? elements::NameSource::built : elements::NameSource::bulletin;
  check_omm(set);
  check_lines(set.fields, in_line_precision, name);
}

}  // namespace
}  // namespace keplout::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  keplout::fuzz::check(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
