// Round trips through every OMM format, written by the writers and read back
// by the readers: element lines -> OMM -> element lines gives back every
// value (the very bytes where the lines were in the catalog's form), and
// OMM -> element lines -> OMM gives back the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elements/columns.h"
#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "formats/writer.h"
#include "support/element_sets.h"

namespace keplout::formats {
namespace {

using testing::kIssLine1;
using testing::kIssLine2;

const struct {
  OutputFormat format;
  Layout layout;
  const char* name;
} kOmmFormats[] = {
    {OutputFormat::csv, Layout::omm_csv, "csv"},
    {OutputFormat::json, Layout::omm_json, "json"},
    {OutputFormat::xml, Layout::omm_xml, "xml"},
    {OutputFormat::kvn, Layout::omm_kvn, "kvn"},
};

std::string written(OutputFormat format, std::vector<elements::ElementSet> sets) {
  std::string out;
  ElementWriter writer(format, true, "2026-12-25T00:00:00",
                       [&out](std::string_view bytes) { out += bytes; });
  writer.begin();
  for (elements::ElementSet& set : sets) {
    const auto failure = prepare_for_writing(format, set);
    EXPECT_FALSE(failure) << set.line_1 << ": " << failure->field;
    writer.write(set);
  }
  writer.end();
  return out;
}

std::vector<elements::ElementSet> sets_from_lines(const std::vector<testing::RealSet>& real) {
  std::vector<elements::ElementSet> sets;
  for (const testing::RealSet& r : real) {
    elements::ElementSet set;
    set.line_1 = r.line_1;
    set.line_2 = r.line_2;
    set.name = r.name;
    set.name_source = elements::NameSource::bulletin;
    sets.push_back(set);
  }
  return sets;
}

// The sets of an OMM text, read by its layout's reader.
std::vector<elements::ElementSet> sets_read(Layout layout, std::string_view text,
                                            std::unique_ptr<OmmReader>& reader) {
  EXPECT_EQ(layout_of(text), layout);
  reader = make_omm_reader(layout, text);
  std::vector<elements::ElementSet> sets;
  OmmRecord record;
  while (reader->next(record)) {
    elements::ElementSet set;
    const std::optional<std::string> problem = take_record(record, set);
    EXPECT_FALSE(problem) << *problem;
    sets.push_back(set);
  }
  EXPECT_FALSE(reader->failure()) << reader->failure()->what;
  return sets;
}

std::string text_of(const elements::ElementLine& line) {
  return std::string(line.data(), line.size());
}

TEST(RoundTrips, ElementLinesThroughEachOmmFormatGiveBackEveryValue) {
  for (const std::string& file : testing::kRealFiles) {
    const std::vector<testing::RealSet> real = testing::real_sets_in(file);
    for (const auto& format : kOmmFormats) {
      const std::string omm = written(format.format, sets_from_lines(real));
      std::unique_ptr<OmmReader> reader;
      const std::vector<elements::ElementSet> back = sets_read(format.layout, omm, reader);
      ASSERT_EQ(back.size(), real.size()) << file << " as " << format.name;
      for (std::size_t i = 0; i < real.size(); ++i) {
        elements::ElementFields before;
        ASSERT_FALSE(elements::fields_of_lines(real[i].line_1, real[i].line_2, before));
        EXPECT_TRUE(back[i].fields.same_values(before)) << format.name << ": " << real[i].line_1;
        elements::ElementLine line_1;
        elements::ElementLine line_2;
        ASSERT_FALSE(elements::lines_of_fields(back[i].fields, line_1, line_2));
        EXPECT_FALSE(elements::check_element_set(text_of(line_1), text_of(line_2)));
        if (file == testing::kCatalogFormFile) {
          EXPECT_EQ(text_of(line_1), real[i].line_1) << format.name;
          EXPECT_EQ(text_of(line_2), real[i].line_2) << format.name;
        }
      }
    }
  }
}

TEST(RoundTrips, OmmThroughElementLinesGivesBackTheSameText) {
  for (const std::string& file : testing::kRealFiles) {
    const std::vector<testing::RealSet> real = testing::real_sets_in(file);
    for (const auto& format : kOmmFormats) {
      const std::string omm = written(format.format, sets_from_lines(real));
      std::unique_ptr<OmmReader> reader;
      const std::string three_line =
          written(OutputFormat::three_line, sets_read(format.layout, omm, reader));
      const std::vector<testing::RealSet> lines = [&three_line] {
        std::vector<testing::RealSet> sets;
        std::vector<std::string> rows;
        std::size_t at = 0;
        for (std::size_t end; (end = three_line.find("\r\n", at)) != std::string::npos;
             at = end + 2)
          rows.push_back(three_line.substr(at, end - at));
        for (std::size_t i = 0; i + 2 < rows.size(); i += 3)
          sets.push_back({rows[i], rows[i + 1], rows[i + 2]});
        return sets;
      }();
      ASSERT_EQ(lines.size(), real.size());
      EXPECT_EQ(written(format.format, sets_from_lines(lines)), omm)
          << file << " as " << format.name;
    }
  }
}

// The designator and the classification are copied from their columns, so
// they may hold any byte; like the name they must be escaped, or the
// output breaks (a comma parts a CSV row, a quote ends a JSON string, a '<'
// opens an XML tag).
TEST(RoundTrips, EveryTextComesBackAsItWasWrittenInEachOmmFormat) {
  std::string line_1 = kIssLine1;
  line_1.replace(7, 10, "\" 98,67\"< ");
  elements::ElementSet odd;
  odd.line_1 = line_1;
  odd.line_2 = kIssLine2;
  odd.name = "A,\"B\" <&> C";
  odd.name_source = elements::NameSource::bulletin;
  for (const auto& format : kOmmFormats) {
    const std::string omm = written(format.format, {odd, odd});
    const std::unique_ptr<OmmReader> reader = make_omm_reader(format.layout, omm);
    OmmRecord record;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(reader->next(record)) << format.name << ":\n" << omm;
      EXPECT_EQ(record[OmmField::object_name].text, "A,\"B\" <&> C") << format.name;
      EXPECT_EQ(record[OmmField::object_id].text, "1998-,67\"<") << format.name;
      EXPECT_EQ(record[OmmField::classification_type].text, "\"") << format.name;
      EXPECT_EQ(record[OmmField::norad_cat_id].text, "25544") << format.name;
    }
    EXPECT_FALSE(reader->next(record));
    EXPECT_FALSE(reader->failure()) << format.name << ": " << reader->failure()->what;
  }
}

// A name read from OMM may hold a line end; written where a value or a
// name ends at its line's end, it is a '?' and the lines stay whole.
TEST(RoundTrips, ALineEndInANameFromOmmDoesNotBreakALine) {
  const std::string json = written(
      OutputFormat::json, sets_from_lines({{"X", std::string(kIssLine1), std::string(kIssLine2)}}));
  const std::string named =
      json.substr(0, json.find("\"X\"")) + "\"A\\r\\nB\"" + json.substr(json.find("\"X\"") + 3);
  std::unique_ptr<OmmReader> reader;
  const std::vector<elements::ElementSet> sets = sets_read(Layout::omm_json, named, reader);
  ASSERT_EQ(sets.size(), 1u);
  ASSERT_EQ(sets[0].name, "A\r\nB");
  const std::string three_line = written(OutputFormat::three_line, sets);
  EXPECT_TRUE(three_line.starts_with("A??B\r\n1 25544U ")) << three_line;
  const std::string kvn = written(OutputFormat::kvn, sets);
  EXPECT_NE(kvn.find("\r\nOBJECT_NAME    = A??B\r\nOBJECT_ID      = 1998-067A\r\n"),
            std::string::npos)
      << kvn;
}

}  // namespace
}  // namespace keplout::formats
