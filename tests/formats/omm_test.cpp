// The OMM fields of a set in the public catalog's own text, the layouts of
// the four OMM formats, and records turned into sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elements/decimal.h"
#include "formats/omm_record.h"
#include "formats/omm_text.h"
#include "formats/writer.h"
#include "support/element_sets.h"

namespace keplout::formats {
namespace {

using testing::kIssLine1;
using testing::kIssLine2;

// Only the lines and the name are filled in. The fields stay unread, so a set from here has to be
// prepared before it is written, which `written` does.
elements::ElementSet iss(std::string_view name = "ISS (ZARYA)",
                         elements::NameSource source = elements::NameSource::bulletin) {
  elements::ElementSet set;
  set.line_1 = kIssLine1;
  set.line_2 = kIssLine2;
  set.name = name;
  set.name_source = source;
  return set;
}

// The sets are taken by value because preparing changes them. The creation date is fixed, which
// lets whole outputs be compared, and an empty list gives just what begin and end write.
std::string written(OutputFormat format, std::vector<elements::ElementSet> sets,
                    bool crlf = false) {
  // Declared before the writer, so the string that the sink refers to outlives it.
  std::string out;
  ElementWriter writer(format, crlf, "2026-01-02T03:04:05",
                       [&out](std::string_view bytes) { out += bytes; });
  writer.begin();
  for (elements::ElementSet& set : sets) {
    EXPECT_FALSE(prepare_for_writing(format, set));
    writer.write(set);
  }
  writer.end();
  return out;
}

// The record of FORMATS.md's KVN example, as a reader would fill it.
OmmRecord iss_2020_record() {
  OmmRecord record;
  const std::pair<OmmField, std::string_view> values[] = {
      {OmmField::object_name, "ISS (ZARYA)"},
      {OmmField::object_id, "1998-067A"},
      {OmmField::epoch, "2020-12-15T05:59:44.491200"},
      {OmmField::mean_motion, "15.49187914"},
      {OmmField::eccentricity, ".0001646"},
      {OmmField::inclination, "51.6439"},
      {OmmField::ra_of_asc_node, "172.5713"},
      {OmmField::arg_of_pericenter, "123.4001"},
      {OmmField::mean_anomaly, "50.7130"},
      {OmmField::ephemeris_type, "0"},
      {OmmField::classification_type, "U"},
      {OmmField::norad_cat_id, "25544"},
      {OmmField::element_set_no, "999"},
      {OmmField::rev_at_epoch, "26008"},
      {OmmField::bstar, ".19181E-4"},
      {OmmField::mean_motion_dot, ".614E-5"},
      {OmmField::mean_motion_ddot, "0"},
  };
  // Texts are stored as they would stand in a file, unparsed; take_record does the reading. Tests
  // start from this valid record and spoil or replace one field, so a fault can only come from
  // that field.
  for (const auto& [field, text] : values)
    record.set(field, text);
  record.line_number = 2;
  return record;
}

elements::ElementSet set_of(const OmmRecord& record) {
  elements::ElementSet set;
  // The message after << is evaluated only when the expectation fails, so *problem is never read
  // while the optional is empty.
  const std::optional<std::string> problem = take_record(record, set);
  EXPECT_FALSE(problem) << *problem;
  return set;
}

TEST(OmmText, ARealSetInTheCatalogsOwnText) {
  // The output for no sets is the header row alone, and its length is used to cut that row off,
  // leaving the one data row.
  EXPECT_EQ(written(OutputFormat::csv, {iss()}).substr(written(OutputFormat::csv, {}).size()),
            "ISS (ZARYA),1998-067A,2018-08-17T01:24:13.995648,15.53839135,.0005983,51.6408,"
            "75.3431,64.8447,56.2912,0,U,25544,999,12798,.12645E-4,.348E-5,0\n");
  // Two sets show the comma between objects, and CRLF shows that the whole array is one line with
  // a single line end. The second name is empty but marked as from a bulletin, so it stays empty
  // instead of being built from the designator. The raw strings need the delimiter j because the
  // text holds )" after ZARYA, which would end a plain one.
  EXPECT_EQ(written(OutputFormat::json, {iss(), iss("")}, true),
            R"j([{"OBJECT_NAME":"ISS (ZARYA)","OBJECT_ID":"1998-067A",)j"
            R"j("EPOCH":"2018-08-17T01:24:13.995648","MEAN_MOTION":15.53839135,)j"
            R"j("ECCENTRICITY":0.0005983,"INCLINATION":51.6408,"RA_OF_ASC_NODE":75.3431,)j"
            R"j("ARG_OF_PERICENTER":64.8447,"MEAN_ANOMALY":56.2912,"EPHEMERIS_TYPE":0,)j"
            R"j("CLASSIFICATION_TYPE":"U","NORAD_CAT_ID":25544,"ELEMENT_SET_NO":999,)j"
            R"j("REV_AT_EPOCH":12798,"BSTAR":1.2645e-5,"MEAN_MOTION_DOT":3.48e-6,)j"
            R"j("MEAN_MOTION_DDOT":0},{"OBJECT_NAME":"","OBJECT_ID":"1998-067A",)j"
            R"j("EPOCH":"2018-08-17T01:24:13.995648","MEAN_MOTION":15.53839135,)j"
            R"j("ECCENTRICITY":0.0005983,"INCLINATION":51.6408,"RA_OF_ASC_NODE":75.3431,)j"
            R"j("ARG_OF_PERICENTER":64.8447,"MEAN_ANOMALY":56.2912,"EPHEMERIS_TYPE":0,)j"
            R"j("CLASSIFICATION_TYPE":"U","NORAD_CAT_ID":25544,"ELEMENT_SET_NO":999,)j"
            R"j("REV_AT_EPOCH":12798,"BSTAR":1.2645e-5,"MEAN_MOTION_DOT":3.48e-6,)j"
            R"j("MEAN_MOTION_DDOT":0}])j"
            "\r\n");
}

TEST(OmmText, KvnIsLaidOutAsTheCatalogWritesIt) {
  // Keys are padded to 14 characters before " = ", and longer ones, such as MEAN_MOTION_DOT, are
  // neither cut nor padded. An empty line closes the set. This set comes from a record and has no
  // lines of its own, so each value is written from the fields.
  EXPECT_EQ(written(OutputFormat::kvn, {set_of(iss_2020_record())}, true),
            "CCSDS_OMM_VERS = 2.0\r\n"
            "CREATION_DATE  = 2026-01-02T03:04:05\r\n"
            "ORIGINATOR     = keplout\r\n"
            "\r\n"
            "OBJECT_NAME    = ISS (ZARYA)\r\n"
            "OBJECT_ID      = 1998-067A\r\n"
            "CENTER_NAME    = EARTH\r\n"
            "REF_FRAME      = TEME\r\n"
            "TIME_SYSTEM    = UTC\r\n"
            "MEAN_ELEMENT_THEORY = SGP/SGP4\r\n"
            "\r\n"
            "EPOCH          = 2020-12-15T05:59:44.491200\r\n"
            "MEAN_MOTION    = 15.49187914\r\n"
            "ECCENTRICITY   = .0001646\r\n"
            "INCLINATION    = 51.6439\r\n"
            "RA_OF_ASC_NODE = 172.5713\r\n"
            "ARG_OF_PERICENTER = 123.4001\r\n"
            "MEAN_ANOMALY   = 50.7130\r\n"
            "\r\n"
            "EPHEMERIS_TYPE = 0\r\n"
            "CLASSIFICATION_TYPE = U\r\n"
            "NORAD_CAT_ID   = 25544\r\n"
            "ELEMENT_SET_NO = 999\r\n"
            "REV_AT_EPOCH   = 26008\r\n"
            "BSTAR          = .19181E-4\r\n"
            "MEAN_MOTION_DOT = .614E-5\r\n"
            "MEAN_MOTION_DDOT = 0\r\n"
            "\r\n");
}

// Line ends stand only around the omm tags, while everything from header to body runs on in one
// line. The theory is SGP4 here but SGP/SGP4 in KVN, so the two formats cannot share that text.
TEST(OmmText, XmlHasTheSchemaRootAndEachOmmTagAloneOnItsLine) {
  const std::string xml = written(OutputFormat::xml, {set_of(iss_2020_record())}, true);
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<ndm xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:noNamespaceSchemaLocation=\"https://sanaregistry.org/r/ndmxml_unqualified/"
            "ndmxml-2.0.0-master-2.0.xsd\">\r\n"
            "<omm id=\"CCSDS_OMM_VERS\" version=\"2.0\">\r\n<header>"
            "<CREATION_DATE>2026-01-02T03:04:05</CREATION_DATE><ORIGINATOR>keplout</ORIGINATOR>"
            "</header><body><segment><metadata><OBJECT_NAME>ISS (ZARYA)</OBJECT_NAME>"
            "<OBJECT_ID>1998-067A</OBJECT_ID><CENTER_NAME>EARTH</CENTER_NAME>"
            "<REF_FRAME>TEME</REF_FRAME><TIME_SYSTEM>UTC</TIME_SYSTEM>"
            "<MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY></metadata><data><meanElements>"
            "<EPOCH>2020-12-15T05:59:44.491200</EPOCH><MEAN_MOTION>15.49187914</MEAN_MOTION>"
            "<ECCENTRICITY>.0001646</ECCENTRICITY><INCLINATION>51.6439</INCLINATION>"
            "<RA_OF_ASC_NODE>172.5713</RA_OF_ASC_NODE>"
            "<ARG_OF_PERICENTER>123.4001</ARG_OF_PERICENTER>"
            "<MEAN_ANOMALY>50.7130</MEAN_ANOMALY></meanElements><tleParameters>"
            "<EPHEMERIS_TYPE>0</EPHEMERIS_TYPE><CLASSIFICATION_TYPE>U</CLASSIFICATION_TYPE>"
            "<NORAD_CAT_ID>25544</NORAD_CAT_ID><ELEMENT_SET_NO>999</ELEMENT_SET_NO>"
            "<REV_AT_EPOCH>26008</REV_AT_EPOCH><BSTAR>.19181E-4</BSTAR>"
            "<MEAN_MOTION_DOT>.614E-5</MEAN_MOTION_DOT><MEAN_MOTION_DDOT>0</MEAN_MOTION_DDOT>"
            "</tleParameters></data></segment></body></omm>\r\n"
            "</ndm>\r\n");
}

// The catalog form has a fixed number of decimals for angles (four, so 0.68064 becomes 0.6806) and
// mean motion (eight). The drag terms are a fraction with an exponent and no trailing zeros:
// 0.00019612 becomes .19612E-3. JSON gives the shortest digits that read back as the same double,
// so 3.14159265358979312 ends at ...793. It turns to an exponent for small and large values:
// 0.00019612 stays plain but 1.9181e-5 does not, and 999999999999999 stays plain but 1e+15 does
// not.
TEST(OmmText, NumbersInTheCatalogsFormsAndJsons) {
  const struct {
    OmmField field;
    std::string_view value, catalog, json;
  } cases[] = {
      {OmmField::bstar, ".19181E-4", ".19181E-4", "1.9181e-5"},
      {OmmField::bstar, "0.00019612", ".19612E-3", "0.00019612"},
      {OmmField::bstar, "0.00060016118000", ".60016118E-3", "0.00060016118"},
      {OmmField::mean_motion_dot, "-.00000028", "-.28E-6", "-2.8e-7"},
      {OmmField::mean_motion_ddot, "0.0", "0", "0"},
      {OmmField::mean_motion_ddot, "0.12345", ".12345E+0", "0.12345"},
      {OmmField::mean_anomaly, "50.713", "50.7130", "50.713"},
      {OmmField::mean_anomaly, "0.68064", "0.6806", "0.68064"},
      {OmmField::mean_anomaly, "360", "360.0000", "360"},
      {OmmField::eccentricity, "0.0009050", ".000905", "0.000905"},
      {OmmField::eccentricity, "0", "0", "0"},
      {OmmField::mean_motion, "0.98117222", "0.98117222", "0.98117222"},
      {OmmField::mean_motion, "15.5", "15.50000000", "15.5"},
      {OmmField::bstar, "1E15", ".1E+16", "1e+15"},
      {OmmField::bstar, "999999999999999", ".999999999999999E+15", "999999999999999"},
      {OmmField::mean_motion, "1.2345678901234567", "1.23456789", "1.2345678901234567"},
      {OmmField::mean_motion, "3.14159265358979312", "3.14159265", "3.141592653589793"},
      {OmmField::mean_motion, "0.30000000000000004", "0.30000000", "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    OmmRecord record = iss_2020_record();
    record.set(c.field, c.value);
    const elements::ElementSet set = set_of(record);
    OutputText catalog;
    // The callback decides how a text enters the output. Appending it unchanged keeps every
    // format's escaping out of this comparison.
    append_catalog_text(catalog, set, c.field,
                        [](OutputText& out, std::string_view text) { out.append(text); });
    EXPECT_EQ(catalog.view(), c.catalog) << c.value;
    OutputText json;
    append_json_value(json, set, c.field);
    EXPECT_EQ(json.view(), c.json) << c.value;
  }
}

// The "0 " that may open a name line is dropped for names from a bulletin or a name file, but a
// name that is just "0" is kept, as nothing would be left of it. A built name is made from the
// launch designator.
TEST(OmmText, ObjectNamesLoseTrailingBlanksAndALeadingZero) {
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
    char built[16];
    EXPECT_EQ(iss(c.name, c.source).object_name(built), c.object_name) << c.name;
  }
  // An OBJECT_NAME read from OMM is the name itself, "0 " and all: written
  // again it stays the same.
  OmmRecord zero_named = iss_2020_record();
  // Here the first "0 " belongs to the name. The set must remember that its name came from OMM, or
  // each pass through the program would strip one more "0 ".
  zero_named[OmmField::object_name] = {"0 0 VANGUARD 1", true};
  char built[16];
  EXPECT_EQ(set_of(zero_named).object_name(built), "0 0 VANGUARD 1");
  OmmRecord unnamed = iss_2020_record();
  unnamed[OmmField::object_name] = {};
  const elements::ElementSet set = set_of(unnamed);
  // A missing OBJECT_NAME is no fault: the name line is built from the designator. The piece
  // letter A is padded to three places, hence the two blanks; with the line end and the "1" of the
  // next line that makes 13 characters.
  EXPECT_EQ(written(OutputFormat::three_line, {set}).substr(0, 13), "1998 067A  \n1");
}

TEST(OmmText, EmptyOutputsAreStillWellFormed) {
  EXPECT_EQ(written(OutputFormat::three_line, {}), "");
  EXPECT_EQ(written(OutputFormat::kvn, {}), "");
  EXPECT_EQ(written(OutputFormat::json, {}), "[]\n");
  // The last seven bytes are "</ndm>" and its line end, so the root element is closed even with
  // nothing in it.
  EXPECT_EQ(written(OutputFormat::xml, {}).substr(written(OutputFormat::xml, {}).size() - 7),
            "</ndm>\n");
  // The first line end is also the last byte, so the header row stands alone.
  EXPECT_EQ(written(OutputFormat::csv, {}).find('\n'), written(OutputFormat::csv, {}).size() - 1);
}

TEST(OmmText, NamesPassAsUtf8AndOtherBytesAsLatin1) {
  // The name mixes valid UTF-8 (C3 89 and E2 82 AC) with bytes that are not: E9 followed by a
  // control character, and C0 AF, an overlong form that UTF-8 forbids. The invalid ones must be
  // taken one by one, so C0 AF gives two characters and not a slash.
  const elements::ElementSet odd = iss("A,\"B\" <&> \xC3\x89TOILE \xE2\x82\xAC \xE9\x01 \xC0\xAF");
  const std::string csv = written(OutputFormat::csv, {odd}, true);
  // CSV passes all bytes through, and only quotes the name and doubles its quotation marks. The
  // leading line end in the search ties the match to the start of a row.
  EXPECT_NE(
      csv.find("\r\n\"A,\"\"B\"\" <&> \xC3\x89TOILE \xE2\x82\xAC \xE9\x01 \xC0\xAF\",1998-067A,"),
      std::string::npos)
      << csv;
  const std::string json = written(OutputFormat::json, {odd});
  // The middle piece is an ordinary literal because a raw string would keep \xC3 as four
  // characters.
  EXPECT_NE(json.find(R"j({"OBJECT_NAME":"A,\"B\" <&> )j"
                      "\xC3\x89TOILE \xE2\x82\xAC "
                      R"j(\u00E9\u0001 \u00C0\u00AF","OBJECT_ID":)j"),
            std::string::npos)
      << json;
  // XML 1.0 cannot hold the control character 01 even as a reference, so it becomes a question
  // mark, while E9 can be written as &#xE9;.
  const std::string xml = written(OutputFormat::xml, {odd});
  EXPECT_NE(xml.find("<OBJECT_NAME>A,&quot;B&quot; &lt;&amp;&gt; \xC3\x89TOILE \xE2\x82\xAC "
                     "&#xE9;? &#xC0;&#xAF;</OBJECT_NAME>"),
            std::string::npos)
      << xml;
}

// Each name has one kind of special byte, or few. If the check that decides whether a name needs
// escaping overlooked a byte, a name full of other special bytes would hide it. Tab is the control
// character that XML keeps; 1F and 7F become question marks there.
TEST(OmmText, EverySpecialByteIsEscapedAlsoAsTheNamesOnlyOne) {
  const struct {
    std::string name, json, xml;
  } cases[] = {
      {"ISS (ZARYA)", "\"ISS (ZARYA)\"", "ISS (ZARYA)"},
      {"A\\B", "\"A\\\\B\"", "A\\B"},
      {"AT&T SAT", "\"AT&T SAT\"", "AT&amp;T SAT"},
      {"A<B", "\"A<B\"", "A&lt;B"},
      {"A>B", "\"A>B\"", "A&gt;B"},
      {"A\"B", "\"A\\\"B\"", "A&quot;B"},
      {"\xE9T\xC9", "\"\\u00E9T\\u00C9\"", "&#xE9;T&#xC9;"},
      {"A\x7F", "\"A\\u007F\"", "A?"},
      {"A\tB\x1F", "\"A\\u0009B\\u001F\"", "A\tB?"},
  };
  for (const auto& c : cases) {
    const std::string json = written(OutputFormat::json, {iss(c.name)});
    // The search includes the key before the value and the key after it, so the whole value is
    // compared and not just a part of it.
    EXPECT_NE(json.find("{\"OBJECT_NAME\":" + c.json + ",\"OBJECT_ID\":"), std::string::npos)
        << json;
    const std::string xml = written(OutputFormat::xml, {iss(c.name)});
    EXPECT_NE(xml.find("<OBJECT_NAME>" + c.xml + "</OBJECT_NAME>"), std::string::npos) << xml;
  }
}

// The message names the catalog number as the record gives it, even when that text does not parse,
// and "?" when there is none. An empty value counts as missing. The limit applies to the value and
// not to the written exponent: -99999999999999999E292 is about -1e309 and fails, though 292 alone
// is below 308.
TEST(OmmRecords, AMissingOrUnparsableRequiredFieldIsReportedWithItsCatalog) {
  const struct {
    OmmField field;
    std::optional<std::string_view> value;  // nothing: absent
    std::string message;
  } cases[] = {
      {OmmField::norad_cat_id, std::nullopt, "catalog ?: NORAD_CAT_ID is missing"},
      {OmmField::norad_cat_id, "25544.5", "catalog 25544.5: NORAD_CAT_ID '25544.5' does not parse"},
      {OmmField::eccentricity, std::nullopt, "catalog 25544: ECCENTRICITY is missing"},
      {OmmField::eccentricity, "", "catalog 25544: ECCENTRICITY is missing"},
      {OmmField::bstar, ".1918lE-4", "catalog 25544: BSTAR '.1918lE-4' does not parse"},
      {OmmField::epoch, "2020-02-30T00:00:00",
       "catalog 25544: EPOCH '2020-02-30T00:00:00' does not parse"},
      {OmmField::epoch, "2020-12-15T05:59:44,4",
       "catalog 25544: EPOCH '2020-12-15T05:59:44,4' does not parse"},
      {OmmField::epoch, "2021-02-29T00:00:00.000000",
       "catalog 25544: EPOCH '2021-02-29T00:00:00.000000' does not parse"},
      {OmmField::epoch, "2020-12-15T24:00:00.000000",
       "catalog 25544: EPOCH '2020-12-15T24:00:00.000000' does not parse"},
      {OmmField::epoch, "2020-12-15T05:59:44.49120x",
       "catalog 25544: EPOCH '2020-12-15T05:59:44.49120x' does not parse"},
      {OmmField::rev_at_epoch, "-1", "catalog 25544: REV_AT_EPOCH '-1' does not parse"},
      {OmmField::mean_anomaly, "1.62E+2518",
       "catalog 25544: MEAN_ANOMALY '1.62E+2518' is not below 1e308 in magnitude"},
      {OmmField::bstar, "-99999999999999999E292",
       "catalog 25544: BSTAR '-99999999999999999E292' is not below 1e308 in magnitude"},
      {OmmField::classification_type, "UU",
       "catalog 25544: CLASSIFICATION_TYPE 'UU' does not parse"},
      {OmmField::classification_type, "\xFF",
       "catalog 25544: CLASSIFICATION_TYPE '\xFF' does not parse"},
  };
  for (const auto& c : cases) {
    OmmRecord record = iss_2020_record();
    // An empty OmmValue makes the field absent, which is a different case from a field that is
    // present with an empty text.
    record[c.field] = c.value ? OmmValue{*c.value, true} : OmmValue{};
    elements::ElementSet set;
    // "(taken)" equals none of the expected messages, so a record that is wrongly accepted fails
    // here.
    EXPECT_EQ(take_record(record, set).value_or("(taken)"), c.message);
  }
}

// An epoch is a year and the microseconds since its start. 15 December 2020 is day 350 of a leap
// year, so 349 whole days have passed, and 05:59:44.4912 adds 21,584.4912 seconds. Half a
// microsecond rounds up to 1, and digits beyond the given ones count as zero.
TEST(OmmRecords, EpochsAndDesignatorsAreReadExactly) {
  const struct {
    std::string_view epoch;
    int year;
    std::uint64_t microseconds;
  } epochs[] = {
      {"2020-12-15T05:59:44.491200", 2020, 349 * 86'400'000'000ull + 21'584'491'200ull},
      {"2020-12-15T05:59:44.4912", 2020, 349 * 86'400'000'000ull + 21'584'491'200ull},
      {"2021-01-01T00:00:00Z", 2021, 0},
      {"2024-03-01T00:00:00.0000005", 2024, 60 * 86'400'000'000ull + 1},
      {"2023-12-31T23:59:59.999999", 2023, 365 * 86'400'000'000ull - 1},
      {"2020-02-29T12:00:00.500000", 2020, 59 * 86'400'000'000ull + 43'200'500'000ull},
  };
  for (const auto& c : epochs) {
    OmmRecord record = iss_2020_record();
    record.set(OmmField::epoch, c.epoch);
    const elements::ElementSet set = set_of(record);
    EXPECT_EQ(set.fields.epoch, (elements::Epoch{c.year, c.microseconds})) << c.epoch;
  }
  // The designator is held as in a line: two digits of the year, the launch number and the piece
  // padded to three places, eight characters in all. An id that is empty or has another form gives
  // blanks and no fault.
  for (const auto& [id, designator] :
       std::vector<std::pair<std::string_view, std::string_view>>{{"1998-067A", "98067A  "},
                                                                  {"2005-004AB", "05004AB "},
                                                                  {"", "        "},
                                                                  {"UNKNOWN", "        "}}) {
    OmmRecord record = iss_2020_record();
    record.set(OmmField::object_id, id);
    const elements::ElementSet set = set_of(record);
    // The length is passed explicitly, so the comparison covers the padding and does not rely on a
    // terminating null.
    EXPECT_EQ(std::string_view(set.fields.designator.data(), 8), designator) << id;
  }
}

TEST(OmmRecords, FieldsBecomeTheCatalogsLines) {
  elements::ElementSet set = set_of(iss_2020_record());
  EXPECT_EQ(written(OutputFormat::three_line, {set}, false),
            "ISS (ZARYA)\n"
            "1 25544U 98067A   20350.24982050  .00000614  00000+0  19181-4 0  9994\n"
            "2 25544  51.6439 172.5713 0001646 123.4001  50.7130 15.49187914260085\n");
  OmmRecord far = iss_2020_record();
  // One more than 339999, which is Z9999, the highest number the five columns can hold with a
  // leading letter.
  far.set(OmmField::norad_cat_id, "340000");
  set = set_of(far);
  const std::optional<elements::FieldFailure> failure =
      prepare_for_writing(OutputFormat::two_line, set);
  // ASSERT and not EXPECT, because the next line reads through the optional and must not run when
  // it is empty.
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->field, "NORAD_CAT_ID");
  EXPECT_FALSE(prepare_for_writing(OutputFormat::csv, set)) << "OMM holds any catalog number";
}

// A number read quickly (in the catalogs' forms) and the same number with
// blanks around it (which only the full reading takes) give the same set:
// the same fault, or the same lines and the same OMM text.
TEST(OmmRecords, NumbersReadQuicklyGiveTheSetsOfTheFullReading) {
  // Besides usual forms, the list has values at or past a limit: 99.999999994 still rounds to
  // 99.99999999, while 100 has one digit too many for its column; an eccentricity of 1.5 or -0.5
  // is no ellipse, and 1e400 is beyond a double. What becomes of each is not stated here, only
  // that both readings agree.
  const std::pair<OmmField, std::string_view> cases[] = {
      {OmmField::mean_motion, "15.49560048"},
      {OmmField::mean_motion, "99.999999994"},
      {OmmField::mean_motion, "100"},
      {OmmField::eccentricity, "0.0001234"},
      {OmmField::eccentricity, "1.5"},
      {OmmField::eccentricity, "-0.5"},
      {OmmField::eccentricity, "-0"},
      {OmmField::inclination, "360.0001"},
      {OmmField::inclination, "5."},
      {OmmField::bstar, "0.12345E-3"},
      {OmmField::bstar, "1.2345e-04"},
      {OmmField::bstar, "+7e-12"},
      {OmmField::bstar, "1e400"},
      {OmmField::bstar, "12345678901234567890"},
      {OmmField::mean_motion_dot, "-.19736E-3"},
      {OmmField::mean_motion_dot, "-1"},
      {OmmField::mean_motion_ddot, "1E-9"},
      {OmmField::mean_motion_ddot, "-0.000000001"},
  };
  // Everything that can come of a record is turned into one string: the fault, or for each format
  // its output or the reason it cannot be written. A failure is added and does not end the loop,
  // since a number too large for the lines may still be written as JSON.
  const auto outcome = [](OmmRecord record, OmmField field, const std::string& text) {
    record.set(field, text);
    elements::ElementSet set;
    if (auto fault = take_record(record, set)) return *fault;
    std::string result;
    for (const OutputFormat format : {OutputFormat::three_line, OutputFormat::json}) {
      // Each format prepares its own copy, so what the first one leaves in the set cannot affect
      // the second.
      elements::ElementSet copy = set;
      if (const auto failure = prepare_for_writing(format, copy)) {
        result += std::string(failure->field) + " " + failure->why + "\n";
      } else {
        result += written(format, {copy});
      }
    }
    return result;
  };
  for (const auto& [field, text] : cases) {
    SCOPED_TRACE(text);
    elements::Decimal quick;
    // Confirms that the unpadded text really takes the quick path; otherwise the full reading
    // would be compared with itself. The 20-digit number is the one case that the quick path must
    // refuse.
    EXPECT_EQ(elements::parse_usual_decimal(text, quick), text != "12345678901234567890");
    const std::string given(text);
    const std::string padded = std::string(" ").append(given).append(" ");
    std::string full = outcome(iss_2020_record(), field, padded);
    // A fault quotes the text as given.
    const std::string quoted_padded = std::string("'").append(padded).append("'");
    const std::string quoted = std::string("'").append(given).append("'");
    // The replacement has no blanks inside its quotes, so it cannot match the padded text again
    // and the loop ends.
    for (std::size_t at; (at = full.find(quoted_padded)) != std::string::npos;)
      full.replace(at, quoted_padded.size(), quoted);
    EXPECT_EQ(outcome(iss_2020_record(), field, std::string(text)), full);
  }
}

TEST(OmmRecords, TheAccountCatalogsLinesMustHoldTheFieldsValues) {
  // The second derivative is 00000-0 here, while the writer makes 00000+0. The minus sign counts
  // as 1 in the checksum, which is therefore 5 and not 4. The lines must still be accepted,
  // because values are compared and not texts.
  const std::string line_1 =
      "1 25544U 98067A   20350.24982050  .00000614  00000-0  19181-4 0  9995";
  const std::string line_2 =
      "2 25544  51.6439 172.5713 0001646 123.4001  50.7130 15.49187914260085";
  // A field may have more digits than its column, so it is compared after rounding to the column's
  // five: 0.0000191814 gives .19181E-4 and agrees, 0.0000191815 gives .19182E-4 and does not. The
  // changed mean motion has a correct checksum, so that case reaches the comparison; the last one
  // has a wrong checksum and is reported for that.
  const struct {
    std::string line_1, line_2;
    std::string_view bstar;
    std::string problem;
  } cases[] = {
      {line_1, line_2, ".19181E-4", ""},
      {line_1, line_2, "0.00001918100000", ""},
      {line_1, line_2, "0.0000191814", ""},
      {line_1, line_2, "0.0000191815",
       "catalog 25544: TLE_LINE1 and TLE_LINE2 disagree with BSTAR"},
      {line_1, "2 25544  51.6439 172.5713 0001646 123.4001  50.7130 15.49187915260086", ".19181E-4",
       "catalog 25544: TLE_LINE1 and TLE_LINE2 disagree with MEAN_MOTION"},
      {line_1, line_2.substr(0, 68) + "0", ".19181E-4",
       "catalog 25544: TLE_LINE2: line 2 checksum is 0, expected 5"},
  };
  for (const auto& c : cases) {
    OmmRecord record = iss_2020_record();
    record.set(OmmField::bstar, c.bstar);
    record.set(OmmField::tle_line1, c.line_1);
    record.set(OmmField::tle_line2, c.line_2);
    // take_record accepts these records even where the lines disagree, so a caller that wants them
    // compared has to call check_record_lines as well.
    const elements::ElementSet set = set_of(record);
    EXPECT_EQ(check_record_lines(record, set).value_or(""), c.problem) << c.bstar << c.line_2;
  }
  // A record without the two lines has nothing to disagree with, and that is no problem.
  EXPECT_FALSE(check_record_lines(iss_2020_record(), set_of(iss_2020_record())));
}

}  // namespace
}  // namespace keplout::formats
