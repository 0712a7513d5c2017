// The reader of an OMM section that other sections follow: it stops where
// the section ends, which the JSON, XML and KVN readers find as they read,
// at the same place as omm_section_length and with the same records and
// fault as a reader of that much of the text; in the inputs the fuzz
// targets do not reach (gaps and lines past the longest record) and in
// those where the reading hands the end to the search.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "support/test_support.h"

namespace keplout::formats {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

const fs::path kOmmData = fs::path(KEPLOUT_SOURCE_DIR) / "tests" / "data" / "omm";
const std::string kElementLines =
    "ISS (ZARYA)\n"
    "1 25544U 98067A   24001.00000000  .00016717  00000-0  10270-3 0  9005\n"
    "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815571 12345\n";
const std::string kPastLongest(kLongestOmmRecord + 2, ' ');

/// The records and the fault a reader gives, as one text.
std::string reading_of(OmmReader& reader) {
  std::string out;
  OmmRecord record;
  while (reader.next(record)) {
    out += std::to_string(record.line_number) + ":" + record.fault;
    for (const OmmValue& value : record.values)
      out.append(value.present ? "|" : "|-").append(value.text);
    out += "\n";
  }
  if (reader.failure())
    out += std::to_string(reader.failure()->line_number) + reader.failure()->what;
  return out;
}

/// The section reader's end, after it checked that it agrees with the search.
std::size_t section_end_of(Layout layout, std::string_view text) {
  const std::unique_ptr<OmmReader> reader = make_omm_section_reader(layout, text, {});
  const std::string sectioned = reading_of(*reader);
  const auto end = static_cast<std::size_t>(reader->text_end() - text.data());
  const std::size_t length = std::max<std::size_t>(1, omm_section_length(layout, text));
  EXPECT_EQ(end, std::min(length, text.size()));
  const std::unique_ptr<OmmReader> alone = make_omm_reader(layout, text.substr(0, length));
  EXPECT_EQ(sectioned, reading_of(*alone));
  return end;
}

std::string replaced(std::string text, std::string_view what, std::string_view with) {
  const std::size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  return text.replace(at, what.size(), with);
}

TEST(SectionReader, EndsBeforeTheElementLinesThatFollow) {
  for (const char* name : {"catalog-c.json", "catalog-c.xml", "catalog-c.kvn", "catalog-c.csv"}) {
    const std::string omm = read_file(kOmmData / name);
    const Layout layout = layout_of(omm);
    EXPECT_EQ(section_end_of(layout, omm + kElementLines), omm.size()) << name;
    EXPECT_EQ(section_end_of(layout, omm), omm.size()) << name;
  }
}

TEST(SectionReader, AgreesWithTheSearchWhereTheReadingCannotVouchForTheEnd) {
  const std::string json = read_file(kOmmData / "catalog-c.json");
  const std::string xml = read_file(kOmmData / "catalog-c.xml");
  const std::string kvn = read_file(kOmmData / "catalog-c.kvn");
  const struct {
    Layout layout;
    std::string text;
  } cases[] = {
      {Layout::omm_json, replaced(json, "},", "}" + kPastLongest + ",") + kElementLines},
      {Layout::omm_json, replaced(json, "[", "[" + kPastLongest) + kElementLines},
      {Layout::omm_json, json.substr(0, json.size() - 4) + "\n" + kElementLines},
      {Layout::omm_json, replaced(json, "{", "{\"a\":}") + kElementLines},
      {Layout::omm_json, "\xEF\xBB\xBF" + json + kElementLines},
      {Layout::omm_json, json.substr(0, json.size() - 1) + " " + json + kElementLines},
      {Layout::omm_json, json.substr(0, json.size() - 1) + kPastLongest + "\n" + kElementLines},
      {Layout::omm_xml, replaced(xml, "</omm>", "</omm>" + kPastLongest) + kElementLines},
      {Layout::omm_xml, replaced(xml, "</omm>", "</x></omm>") + kElementLines},
      {Layout::omm_xml, replaced(xml, "<omm", "<!X \"a>b\">\n<omm") + kElementLines},
      {Layout::omm_xml, replaced(xml, "<omm", "<!-->\n<omm></x>-->\n<omm") + kElementLines},
      {Layout::omm_xml, replaced(xml, "</ndm>", "") + kElementLines},
      {Layout::omm_xml, "<ndm/>\n" + xml + kElementLines},
      {Layout::omm_xml, replaced(xml, "</ndm>", "</ndm>\n<!-- open") + "-->\n" + kElementLines},
      {Layout::omm_kvn, kvn + std::string(kLongestOmmRecord + 1, 'x') + "\n" + kElementLines},
      {Layout::omm_kvn, kvn + "  \xEF\xBB\xBF" + kvn},
      {Layout::omm_kvn, "no keyword\n" + kvn},
  };
  for (const auto& [layout, text] : cases)
    section_end_of(layout, text);
}

}  // namespace
}  // namespace keplout::formats
