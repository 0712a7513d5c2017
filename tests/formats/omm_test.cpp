// The OMM fields of a set and the layouts of the three OMM formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/writer.h"
#include "support/element_sets.h"

namespace keplout::formats {
namespace {

using testing::kIssLine1;
using testing::kIssLine2;

elements::ElementSet iss(std::string_view name = "ISS (ZARYA)",
                         elements::NameSource source = elements::NameSource::bulletin) {
  elements::ElementSet set;
  set.line_1 = kIssLine1;
  set.line_2 = kIssLine2;
  set.name = name;
  set.name_source = source;
  return set;
}

std::string field(const OmmFields& fields, std::string_view name) {
  for (std::size_t i = 0; i < OmmFields::kCount; ++i)
    if (OmmFields::kNames[i] == name) return fields.values[i];
  ADD_FAILURE() << "no field " << name;
  return {};
}

TEST(OmmFields, ARealSetInTheCatalogsTerms) {
  OmmFields fields;
  fields.take(iss());
  const std::vector<std::string> expected = {
      "ISS (ZARYA)", "1998-067A", "2018-08-17T01:24:13.995648",
      "15.53839135", "0.0005983", "51.6408",
      "75.3431",     "64.8447",   "56.2912",
      "0",           "U",         "25544",
      "999",         "12798",     "0.12645E-4",
      "0.00000348",  "0",
  };
  EXPECT_EQ(std::vector<std::string>(fields.values.begin(), fields.values.end()), expected);
}

// A field's value when the columns of the ISS lines are changed.
std::string value_with(std::string_view name, int line, std::size_t column, std::string text) {
  std::string line_1 = kIssLine1;
  std::string line_2 = kIssLine2;
  (line == 1 ? line_1 : line_2).replace(column - 1, text.size(), text);
  elements::ElementSet set = iss();
  set.line_1 = line_1;
  set.line_2 = line_2;
  OmmFields fields;
  fields.take(set);
  return field(fields, name);
}

TEST(OmmFields, NumbersAreWrittenSoThatJsonReadsThem) {
  const struct {
    std::string field;
    int line;
    std::size_t column;
    std::string columns, value;
  } cases[] = {
      {"MEAN_MOTION_DOT", 1, 34, "-.00000028", "-0.00000028"},
      {"MEAN_MOTION_DOT", 1, 34, "+.00012345", "0.00012345"},
      {"MEAN_MOTION_DOT", 1, 34, " 1.2345678", "1.2345678"},
      {"MEAN_MOTION_DOT", 1, 34, "  .0000x00", ""},
      {"MEAN_MOTION_DDOT", 1, 45, " 12345-4", "0.12345E-4"},
      {"MEAN_MOTION_DDOT", 1, 45, "-12345+3", "-0.12345E3"},
      {"MEAN_MOTION_DDOT", 1, 45, " 00000-0", "0"},
      {"BSTAR", 1, 54, "-11606-4", "-0.11606E-4"},
      {"BSTAR", 1, 54, " 1160x-4", ""},
      {"INCLINATION", 2, 9, "098.6118", "98.6118"},
      {"INCLINATION", 2, 9, "000.0000", "0.0000"},
      {"ECCENTRICITY", 2, 27, "6554402", "0.6554402"},
      {"ECCENTRICITY", 2, 27, "       ", ""},
      {"EPHEMERIS_TYPE", 1, 63, " ", "0"},
      {"ELEMENT_SET_NO", 1, 65, "0042", "42"},
      {"REV_AT_EPOCH", 2, 64, "00000", "0"},
      {"NORAD_CAT_ID", 1, 3, "E8493", "148493"},
      {"NORAD_CAT_ID", 1, 3, "00005", "5"},
      {"OBJECT_ID", 1, 10, "05004AB ", "2005-004AB"},
      {"OBJECT_ID", 1, 10, "        ", ""},
      {"CLASSIFICATION_TYPE", 1, 8, "C", "C"},
      {"EPOCH", 1, 19, "99365.50000000", "1999-12-31T12:00:00.000000"},
      {"EPOCH", 1, 19, "2x365.50000000", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value_with(c.field, c.line, c.column, c.columns), c.value)
        << c.field << " from '" << c.columns << "'";
}

TEST(OmmFields, ObjectNamesLoseTrailingBlanksAndALeadingZero) {
  const struct {
    std::string name;
    elements::NameSource source;
    std::string object_name;
  } cases[] = {
      {"0 ISS (ZARYA)           ", elements::NameSource::bulletin, "ISS (ZARYA)"},
      {"ISS  ", elements::NameSource::name_file, "ISS"},
      {"0", elements::NameSource::name_file, "0"},
      {"", elements::NameSource::built, "1998 067A"},
  };
  for (const auto& c : cases) {
    OmmFields fields;
    fields.take(iss(c.name, c.source));
    EXPECT_EQ(field(fields, "OBJECT_NAME"), c.object_name) << c.name;
  }
}

std::string written(OutputFormat format, const std::vector<elements::ElementSet>& sets,
                    bool crlf = false) {
  std::string out;
  ElementWriter writer(format, crlf, "2026-01-02T03:04:05",
                       [&out](std::string_view bytes) { out += bytes; });
  writer.begin();
  for (const elements::ElementSet& set : sets)
    writer.write(set);
  writer.end();
  return out;
}

TEST(OmmFormats, EmptyOutputsAreStillWellFormed) {
  EXPECT_EQ(written(OutputFormat::three_line, {}), "");
  EXPECT_EQ(written(OutputFormat::json, {}), "[]\n");
  EXPECT_EQ(written(OutputFormat::xml, {}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ndm>\n</ndm>\n");
  EXPECT_EQ(written(OutputFormat::csv, {}).find('\n'), written(OutputFormat::csv, {}).size() - 1);
}

TEST(OmmFormats, NamesAreQuotedOrEscapedAsEachFormatNeeds) {
  const elements::ElementSet odd = iss("A,\"B\" <&> \xE9\x01");
  const std::string csv = written(OutputFormat::csv, {odd}, true);
  EXPECT_NE(csv.find("\r\n\"A,\"\"B\"\" <&> \xE9\x01\",1998-067A,"), std::string::npos) << csv;
  const std::string json = written(OutputFormat::json, {odd, iss()});
  EXPECT_NE(json.find("{\"OBJECT_NAME\": \"A,\\\"B\\\" <&> \\u00E9\\u0001\", \"OBJECT_ID\": "
                      "\"1998-067A\", \"EPOCH\": \"2018-08-17T01:24:13.995648\", \"MEAN_MOTION\": "
                      "15.53839135,"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"MEAN_MOTION_DDOT\": 0},\n{\"OBJECT_NAME\": \"ISS (ZARYA)\""),
            std::string::npos);
  const std::string xml = written(OutputFormat::xml, {odd});
  EXPECT_NE(xml.find("<OBJECT_NAME>A,&quot;B&quot; &lt;&amp;&gt; &#xE9;?</OBJECT_NAME>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<header><CREATION_DATE>2026-01-02T03:04:05</CREATION_DATE>"
                     "<ORIGINATOR>keplout</ORIGINATOR></header>"),
            std::string::npos);
}

TEST(OmmFormats, ANumberWithoutDigitsIsNullInJson) {
  std::string line_2 = kIssLine2;
  line_2.replace(8, 8, "  xx.xx ");
  elements::ElementSet set = iss();
  set.line_2 = line_2;
  const std::string json = written(OutputFormat::json, {set});
  EXPECT_NE(json.find("\"INCLINATION\": null,"), std::string::npos) << json;
  EXPECT_NE(written(OutputFormat::csv, {set}).find(",0.0005983,,75.3431,"), std::string::npos);
}

}  // namespace
}  // namespace keplout::formats
