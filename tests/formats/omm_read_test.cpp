// The OMM readers: each layout found from its content, both catalogs'
// dialects read into the same sets, the RFC 4180 and KVN details, and the
// inputs that cannot be read on (reported at their line, the records before
// them kept).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "elements/decimal.h"
#include "formats/layouts.h"
#include "formats/omm_readers.h"
#include "support/test_support.h"

namespace keplout::formats {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

const fs::path kOmmData = fs::path(KEPLOUT_SOURCE_DIR) / "tests" / "data" / "omm";

struct ReadRecord {
  std::size_t line_number;
  OmmRecord record;
};

// The records of a small input (one JSON chunk), kept with their reader.
struct Reading {
  std::unique_ptr<OmmReader> reader;
  std::vector<ReadRecord> records;
  std::optional<OmmInputFailure> failure;
};

// The text must outlive the result, as a record's fields may be views into it, so the callers keep
// it in a variable.
Reading read_all(Layout layout, std::string_view text) {
  Reading reading;
  reading.reader = make_omm_reader(layout, text);
  OmmRecord record;
  // One record serves every call, so each is copied before the next call fills it anew. The
  // failure is asked for only after the last one, because a fault is told once the records before
  // it are given.
  while (reading.reader->next(record))
    reading.records.push_back({record.line_number, record});
  reading.failure = reading.reader->failure();
  return reading;
}

std::string text_of(const OmmRecord& record, OmmField field) {
  // Tells a field that is missing or null from one that is present with an empty text.
  return record[field].present ? std::string(record[field].text) : "(absent)";
}

// Every number of the catalogs' files is read quickly, to the value the
// full reading gives.
TEST(OmmRecords, TheCatalogsNumbersAreReadQuicklyToTheFullReadingsValues) {
  std::size_t numbers = 0;
  for (const auto& entry : fs::directory_iterator(kOmmData)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string text = read_file(entry.path());
    const Reading reading = read_all(layout_of(text), text);
    for (const ReadRecord& read : reading.records)
      for (const elements::FieldRow& row : elements::kFieldTable) {
        if (row.decimal == nullptr || !read.record[row.field].present) continue;
        const std::string_view given = read.record[row.field].text;
        elements::Decimal quick;
        ASSERT_TRUE(elements::parse_usual_decimal(given, quick)) << given;
        const std::optional<elements::Decimal> full = elements::parse_decimal(given);
        ASSERT_TRUE(full) << given;
        EXPECT_TRUE(quick.digits == full->digits && quick.exponent == full->exponent &&
                    quick.negative == full->negative)
            << given;
        ++numbers;
      }
  }
  EXPECT_GT(numbers, 100u);
}

TEST(OmmLayouts, FoundFromTheContentWhateverTheName) {
  const std::string iss =
      "ISS\n1 25544U 98067A   18229.05849532  .00000348  00000-0  12645-4 0  9995\n";
  struct Case {
    std::string text;
    Layout layout;
  };
  // Blanks and a byte-order mark before the first token do not count. A "<" alone is not XML, as
  // the HTML page shows, and a comma and a field name do not make CSV: "Hello, EPOCH readers"
  // stays text. CCSDS_OMM_VERS means KVN before "=" and CSV before a comma. A text with a document
  // type is still called XML, although the XML reader then refuses it.
  const std::vector<Case> cases = {
      {"[{\"NORAD_CAT_ID\": 5}]", Layout::omm_json},
      {"\r\n  [\n  {", Layout::omm_json},
      {"[]", Layout::omm_json},
      {"{\"OBJECT_NAME\": \"X\"}", Layout::omm_json},
      {"\xEF\xBB\xBF[{}]", Layout::omm_json},
      {"<?xml version=\"1.0\"?>\n<!-- a catalog -->\n<ndm>", Layout::omm_xml},
      {"<omm id=\"CCSDS_OMM_VERS\" version=\"3.0\">", Layout::omm_xml},
      {"<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">]><ndm/>", Layout::omm_xml},
      {"<html><body>No GP data found</body></html>", Layout::three_line},
      {"CCSDS_OMM_VERS = 2.0\r\nCREATION_DATE  = \r\n", Layout::omm_kvn},
      {"\xEF\xBB\xBF  CCSDS_OMM_VERS=3.0\n", Layout::omm_kvn},
      {"OBJECT_NAME,OBJECT_ID,EPOCH\r\n", Layout::omm_csv},
      {"CCSDS_OMM_VERS,COMMENT,CREATION_DATE,ORIGINATOR,OBJECT_NAME,NORAD_CAT_ID\r\n",
       Layout::omm_csv},
      {"\"NORAD_CAT_ID\",\"EPOCH\"\n", Layout::omm_csv},
      {"Hello, EPOCH readers\n" + iss, Layout::three_line},
      {"No GP data found", Layout::three_line},
      {"", Layout::three_line},
      {iss, Layout::three_line},
      {"AMSAT ELEMENTS . . .\r\n" + iss, Layout::bulletin_board},
  };
  for (const Case& c : cases)
    EXPECT_EQ(layout_of(c.text), c.layout) << c.text;
}

TEST(OmmFieldNames, TheReadersTableFindsEveryNameAndNoOther) {
  for (std::size_t i = 0; i < kOmmFieldCount; ++i) {
    const auto field = static_cast<OmmField>(i);
    EXPECT_EQ(field_named(omm_name_of(field)), field) << omm_name_of(field);
  }
  for (const std::string_view other : {"", "E", "EPOCH ", "epoch", "BSTAR_", "CCSDS_OMM_VERS",
                                       "CENTER_NAME", "TLE_LINE0", "MEAN_MOTION_DDOTS", "RMS",
                                       // one byte off in the middle of a long name
                                       "CLASSIFICXTION_TYPE", "MEAN_ELEMENT_XHEORY", "EPXCH"})
    EXPECT_EQ(field_named(other), std::nullopt) << other;
}

// The same three real sets (VANGUARD 1, the ISS, AO-07) in every dialect:
// the catalog's CSV, its supplemental feed, the account catalog's 40 quoted
// columns, both JSON dialects, XML of OMM 2.0 and 3.0, KVN with and without
// units and comments. Each gives the sets the catalog's CSV gives, field for
// field, at the lines where their records start.
TEST(OmmDialects, EveryDialectGivesTheSameSetsAtTheirLines) {
  struct Case {
    std::string file;
    Layout layout;
    std::vector<std::size_t> lines;
    char classification;
  };
  const std::vector<Case> cases = {
      {"catalog-c.csv", Layout::omm_csv, {2, 3, 4}, 'U'},
      {"catalog-c-supplemental.csv", Layout::omm_csv, {2, 3, 4}, 'C'},
      {"catalog-s.csv", Layout::omm_csv, {2, 3, 4}, 'U'},
      {"catalog-c.json", Layout::omm_json, {1, 1, 1}, 'U'},
      {"catalog-s.json", Layout::omm_json, {2, 44, 86}, 'U'},
      {"catalog-c.xml", Layout::omm_xml, {3, 5, 7}, 'U'},
      {"omm-3.0.xml", Layout::omm_xml, {4, 43, 82}, 'U'},
      {"catalog-c.kvn", Layout::omm_kvn, {1, 29, 57}, 'U'},
      {"units-comments.kvn", Layout::omm_kvn, {1, 32, 63}, 'U'},
  };
  const std::string reference_text = read_file(kOmmData / "catalog-c.csv");
  const Reading reference = read_all(Layout::omm_csv, reference_text);
  ASSERT_EQ(reference.records.size(), 3u);
  const std::vector<std::string> names = {"VANGUARD 1", "ISS (ZARYA)", "AO-07"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = read_file(kOmmData / c.file);
    EXPECT_EQ(layout_of(text), c.layout);
    const Reading reading = read_all(c.layout, text);
    EXPECT_FALSE(reading.failure) << reading.failure->what;
    ASSERT_EQ(reading.records.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(reading.records[i].line_number, c.lines[i]);
      elements::ElementSet set;
      elements::ElementSet expected;
      ASSERT_EQ(take_record(reading.records[i].record, set), std::nullopt);
      ASSERT_EQ(take_record(reference.records[i].record, expected), std::nullopt);
      expected.fields.classification = c.classification;
      EXPECT_EQ(set.name, names[i]);
      EXPECT_TRUE(set.fields.same_values(expected.fields)) << "set " << i;
    }
  }
}

TEST(OmmCsv, QuotedFieldsHoldCommasQuotesAndLineEnds) {
  const std::string header = "NORAD_CAT_ID,OBJECT_NAME,RMS\r\n";
  struct Case {
    std::string rows;
    std::vector<std::string> names;
    std::vector<std::size_t> lines;
  };
  const std::vector<Case> cases = {
      {"5,VANGUARD 1,0.4\r\n", {"VANGUARD 1"}, {2}},
      {"\"5\",\"SL-1 R/B, DEB\",\"\"\r\n", {"SL-1 R/B, DEB"}, {2}},
      {"5,\"THE \"\"BIRD\"\"\",x\n6,B,y", {"THE \"BIRD\"", "B"}, {2, 3}},
      {"5,\"TWO\r\nLINES\",x\r\n6,\"LF\nAND CR\r\",y\r\n7,C,z",
       {"TWO\r\nLINES", "LF\nAND CR\r", "C"},
       {2, 4, 7}},
      {"\r\n5,A,\r\n\r\n\r\n6,B,\r\n\r\n", {"A", "B"}, {3, 6}},
      {"5,,\r\n6,B,x\r\n", {"", "B"}, {2, 3}},
      {"5, BLANKS AROUND ,x\r", {"BLANKS AROUND"}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::string text = header + c.rows;
    const Reading reading = read_all(Layout::omm_csv, text);
    EXPECT_FALSE(reading.failure);
    std::vector<std::string> names;
    std::vector<std::size_t> lines;
    for (const ReadRecord& read : reading.records) {
      names.push_back(text_of(read.record, OmmField::object_name));
      lines.push_back(read.line_number);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(lines, c.lines);
  }
}

// Each value as the record gives it to the glue: strings unescaped, numbers
// as written, null absent; unknown keys passed over whatever they hold.
TEST(OmmJson, ValuesAsWrittenNullAbsentUnknownKeysPassedOver) {
  // The NORAD_CAT_ID inside COMMENT lies in an unknown key's value and must not replace the
  // record's own 54380.
  const std::string text =
      "{\"COMMENT\": {\"deep\": [1, {\"NORAD_CAT_ID\": 9}]}, \"NORAD_CAT_ID\": \"54380\",\n"
      " \"OBJECT_NAME\": \"STARLINK-\\u00c9 \\\"1\\\"\", \"BSTAR\": 1.9181e-5,\n"
      " \"MEAN_MOTION_DOT\": \"0.00060016118000\", \"DECAY_DATE\": null, \"EPOCH\": null,\n"
      " \"ECCENTRICITY\": -0.0, \"INCLINATION\": true}";
  const Reading reading = read_all(Layout::omm_json, text);
  ASSERT_EQ(reading.records.size(), 1u);
  EXPECT_FALSE(reading.failure);
  const OmmRecord& record = reading.records[0].record;
  EXPECT_EQ(text_of(record, OmmField::norad_cat_id), "54380");
  EXPECT_EQ(text_of(record, OmmField::object_name), "STARLINK-\xC3\x89 \"1\"");
  EXPECT_EQ(text_of(record, OmmField::bstar), "1.9181e-5");
  EXPECT_EQ(text_of(record, OmmField::mean_motion_dot), "0.00060016118000");
  EXPECT_EQ(text_of(record, OmmField::epoch), "(absent)");
  // The text is kept as written, sign included; a detour over a number could turn it into "0" or
  // "-0".
  EXPECT_EQ(text_of(record, OmmField::eccentricity), "-0.0");
  EXPECT_EQ(text_of(record, OmmField::inclination), "true");
}

// Braces, brackets, escaped quotes and a closing backslash inside a string
// do not end the object, wherever they fall in the bytes the framing takes
// together; its line ends after the object are still counted.
TEST(OmmJson, StringsHideTheirBracesAndEscapesWhereverTheyFall) {
  for (std::size_t pad = 0; pad <= 17; ++pad) {
    const std::string name(pad, 'x');
    // In JSON the name's end reads }]{[\"\\, which is }]{[" and one backslash once unescaped. If
    // that last backslash were taken to escape the closing quote, the string would run on into the
    // next key.
    const std::string text = "[{\"OBJECT_NAME\": \"" + name +
                             "}]{[\\\"\\\\\", \"NORAD_CAT_ID\": 5},\r\n{\"NORAD_CAT_ID\": 6}\r{";
    SCOPED_TRACE(text);
    const Reading reading = read_all(Layout::omm_json, text);
    ASSERT_EQ(reading.records.size(), 2u);
    EXPECT_EQ(text_of(reading.records[0].record, OmmField::object_name), name + "}]{[\"\\");
    EXPECT_EQ(reading.records[1].line_number, 2u);
    ASSERT_TRUE(reading.failure);
    EXPECT_EQ(reading.failure->line_number, 3u);
  }
}

TEST(OmmKvn, AnyLineEndUnitsCommentsAndBlanksAroundTheEquals) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(end == "\r\n" ? "CR LF" : end == "\n" ? "LF" : "CR");
    const std::string text = "COMMENT before the first message = ignored" + end +
                             "CCSDS_OMM_VERS = 3.0" + end + "COMMENT NORAD_CAT_ID = 1" + end +
                             "   NORAD_CAT_ID=25544   " + end + end + end +
                             "MEAN_MOTION  =  15.49187914 [rev/day]  " + end +
                             "USER_DEFINED_X = 7" + end + "CCSDS_OMM_VERS = 2.0" + end +
                             "OBJECT_NAME = ISS [ZARYA] [x]" + end + "BSTAR = .1E-4 [1/ER]";
    const Reading reading = read_all(Layout::omm_kvn, text);
    ASSERT_EQ(reading.records.size(), 2u);
    EXPECT_EQ(reading.records[0].line_number, 2u);
    EXPECT_EQ(text_of(reading.records[0].record, OmmField::norad_cat_id), "25544");
    EXPECT_EQ(text_of(reading.records[0].record, OmmField::mean_motion), "15.49187914");
    EXPECT_EQ(reading.records[1].line_number, 9u);
    // The second message has no number of its own, so the first one's 25544 must not be carried
    // over.
    EXPECT_EQ(text_of(reading.records[1].record, OmmField::norad_cat_id), "(absent)");
    EXPECT_EQ(text_of(reading.records[1].record, OmmField::bstar), ".1E-4");
    // A unit in brackets is cut from a number but not from a name, where brackets are part of the
    // text.
    EXPECT_EQ(text_of(reading.records[1].record, OmmField::object_name), "ISS [ZARYA] [x]");
  }
}

// A message reads as it reads alone whatever message comes before it: the
// reader knows a line by its bytes up to its value as the message before had
// it at the same place, and this must never take a line otherwise. Each
// message is read after each other one (and itself), with another after it.
TEST(OmmKvn, AMessageReadsAsAloneAfterAnyOther) {
  const auto message = [](const std::string& body, const std::string& end = "\n") {
    std::string text = "CCSDS_OMM_VERS = 2.0" + end + "CREATION_DATE  = 2027-01-03T00:00:00" + end +
                       "ORIGINATOR     = X" + end + end;
    for (std::size_t at = 0; at < body.size(); ++at)
      text += body[at] == '\n' ? end : std::string(1, body[at]);
    return text;
  };
  const std::string plain =
      "OBJECT_NAME    = ISS (ZARYA)\nNORAD_CAT_ID   = 25544\n"
      "EPOCH          = 2025-05-22T22:39:02.734560\nMEAN_MOTION    = 15.5\n"
      "INCLINATION    = 51.6\n\nBSTAR          = .1E-4\n";
  const std::vector<std::string> messages = {
      message(plain),
      message(plain, "\r\n"),
      message(plain, "\r"),
      // Units, brackets in a name, a keyword given twice.
      message("OBJECT_NAME    = ISS [ZARYA]\nNORAD_CAT_ID   = 25544\n"
              "EPOCH          = 2025-05-22T22:39:02.734560 [x]\nMEAN_MOTION    = 15.5 [rev/day]\n"
              "INCLINATION    = 51.6 [rad]\n\nNORAD_CAT_ID   = 7\n"),
      // Blanks and tabs around the value and the '=', empty and blank values.
      message("OBJECT_NAME    =  ISS (ZARYA)  \nNORAD_CAT_ID   =  25544\n"
              "  EPOCH          = 2025-05-22T22:39:02.734560\t\nMEAN_MOTION    = \n"
              "INCLINATION    =   \n   \nBSTAR          =\t.1E-4\nBSTAR\t=.1E-4\n"),
      // The same keywords padded otherwise, values holding '=', a comment.
      message("OBJECT_NAME = = ISS\nNORAD_CAT_ID=25544\nCOMMENT NORAD_CAT_ID   = 5\n"
              "EPOCH          = 2025-05-22T22:39:02.734560=\nMEAN_MOTION    =15.5\n"
              "INCLINATION    = 51.6\n\nBSTAR_X        = .1E-4\n"),
      // Lines that begin as known ones but for a byte past the keyword.
      message("OBJECT_NAME    = ISS (ZARYA)\nNORAD_CAT_ID   = 25544\n"
              "EPOCH          = 2025-05-22T22:39:02.734560\nMEAN_MOTION_DOT = 15.5\n"
              "INCLINATION_  = 51.6\n\nBSTAR          = .1E-4"),
      // A line longer than 32 bytes up to its value, a message begun early.
      message("OBJECT_NAME    = ISS (ZARYA)\nNORAD_CAT_ID" + std::string(30, ' ') +
              "= 25544\nCCSDS_OMM_VERS = 2.0\nMEAN_MOTION    = 15.5\n"),
  };
  // A message that ends without a line end is given one when another follows.
  const auto ended = [](const std::string& text) {
    return text.back() == '\n' || text.back() == '\r' ? text : text + "\n";
  };
  for (const std::string& before : messages) {
    for (const std::string& after : messages) {
      SCOPED_TRACE(before + "\n---- then ----\n" + after);
      const Reading alone = read_all(Layout::omm_kvn, after);
      const std::string text = ended(before) + ended(after) + before;
      const Reading read = read_all(Layout::omm_kvn, text);
      const Reading first = read_all(Layout::omm_kvn, before);
      ASSERT_FALSE(read.failure);
      ASSERT_EQ(read.records.size(),
                first.records.size() + alone.records.size() + first.records.size());
      for (std::size_t i = 0; i < alone.records.size(); ++i) {
        const OmmRecord& a = alone.records[i].record;
        const ReadRecord& b = read.records[first.records.size() + i];
        EXPECT_EQ(b.line_number, alone.records[i].line_number + line_ends_in(ended(before)));
        for (std::size_t f = 0; f < kOmmFieldCount; ++f)
          EXPECT_EQ(text_of(b.record, static_cast<OmmField>(f)),
                    text_of(a, static_cast<OmmField>(f)))
              << omm_name_of(static_cast<OmmField>(f));
        EXPECT_EQ(b.record.repeated, a.repeated);
        EXPECT_EQ(b.record.other_unit, a.other_unit);
        if (a.other_unit) {
          EXPECT_EQ(b.record.given_unit, a.given_unit);
        }
      }
    }
  }
}

// A record that cannot be read is given with its fault, at its line, and the
// reader goes on with the next.
TEST(OmmReaders, ARecordThatCannotBeReadIsGivenWithItsFault) {
  const std::string csv = "NORAD_CAT_ID,OBJECT_NAME\n5,A\n";
  const std::string xml_head =
      "<?xml version=\"1.0\"?>\n<ndm>\n<omm><NORAD_CAT_ID>5</NORAD_CAT_ID></omm>\n";
  const std::string xml_tail = "<omm><NORAD_CAT_ID>7</NORAD_CAT_ID></omm>\n</ndm>\n";
  struct Case {
    Layout layout;
    std::string text;
    std::size_t line;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {Layout::omm_csv, csv + "6,B,x\n7,C\n", 3, "CSV: a row of 3 fields under a header of 2"},
      {Layout::omm_csv, csv + "6\n7,C\n", 3, "CSV: a row of 1 fields under a header of 2"},
      {Layout::omm_json, "[{\"A\": 1},\n{\"NORAD_CAT_ID\": tru},\n{\"NORAD_CAT_ID\": 7}]", 2,
       "JSON: Invalid value."},
      {Layout::omm_json, "[{\"A\": 1},\n{\"A\": \"\xFF\"},\n{\"NORAD_CAT_ID\": 7}]", 2,
       "JSON: Invalid encoding in string."},
      {Layout::omm_json, "[{\"A\": 1},\n{\"A\": 1e999}][\n{\"NORAD_CAT_ID\": 7}]", 2,
       "JSON: Number too big to be stored in double."},
      // A backslash outside a string: the parser refuses the object the framing found.
      {Layout::omm_json,
       R"([{"A": 1},)"
       "\n"
       R"({"":\"}"\""],)"
       "\n"
       R"({"NORAD_CAT_ID": 7}])",
       2, "JSON: Invalid value."},
      {Layout::omm_xml, xml_head + "<omm><NORAD_CAT_ID>6</omm>\n" + xml_tail, 4,
       "XML: Start-end tags mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    const Reading reading = read_all(c.layout, c.text);
    EXPECT_FALSE(reading.failure);
    ASSERT_EQ(reading.records.size(), 3u);
    EXPECT_EQ(reading.records[0].record.fault, "");
    EXPECT_EQ(reading.records[1].record.fault, c.fault);
    EXPECT_EQ(reading.records[1].line_number, c.line);
    EXPECT_EQ(text_of(reading.records[2].record, OmmField::norad_cat_id), "7");
  }
}

// An input that cannot be read on: the records before the fault are given,
// then the fault with the line where it lies (a record's first line).
TEST(OmmReaders, AFaultEndsTheInputAfterTheRecordsBeforeIt) {
  const std::string csv = "NORAD_CAT_ID,OBJECT_NAME\n5,A\n";
  const std::string xml_head =
      "<?xml version=\"1.0\"?>\n<ndm>\n<omm><NORAD_CAT_ID>5</NORAD_CAT_ID></omm>\n";
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  struct Case {
    Layout layout;
    std::string text;
    std::size_t records_before;
    std::size_t line;
    std::string what;
  };
  const std::vector<Case> cases = {
      {Layout::omm_csv, csv + "6,\"OPEN\n\n", 1, 3, "a quoted field is not closed"},
      {Layout::omm_csv, csv + "6,\"A\"B\n", 1, 3, "text after a quoted field"},
      {Layout::omm_csv, csv + "6," + std::string(kLongestOmmRecord + 1, 'x'), 1, 3, "a row longer"},
      {Layout::omm_json, "[{\"NORAD_CAT_ID\": 5},\n{\"NORAD_CAT_ID\": 6}\n{", 2, 3,
       "a ',' or ']' was expected"},
      {Layout::omm_json, "[{\"NORAD_CAT_ID\": 5},\n 7]", 1, 2, "not an object"},
      {Layout::omm_json, "[{\"NORAD_CAT_ID\": 5},\n]", 1, 2, "not an object"},
      {Layout::omm_json, "[{\"A\": 1},\n{\"A\": " + deep + "}]", 1, 2, "nested deeper than 32"},
      {Layout::omm_json, "[{\"A\": 1},\n{\"A\": \"" + std::string(kLongestOmmRecord, 'x') + "\"}]",
       1, 2, "an object longer than"},
      {Layout::omm_json, "[{\"A\": 1},\n\n{\"A\": \"never closed}]", 1, 3,
       "the text ends inside an object"},
      {Layout::omm_json, "[{\"A\": 1},\n{\"A\": 2}", 2, 1, "JSON: the array is not closed"},
      {Layout::omm_xml, xml_head + "<!-- a comment -->\n<omm>\n<NORAD_CAT_ID>6</NORAD_CAT_ID>", 1,
       5, "XML: the element omm is not closed"},
      {Layout::omm_xml, xml_head + "<omm><NORAD_CAT_ID>6</NORAD_CAT_ID></omm>\n", 2, 5,
       "XML: the ndm root is not closed"},
      {Layout::omm_xml, "CCSDS_OMM_VERS = 2.0\n", 0, 1, "XML: no ndm or omm root"},
      {Layout::omm_xml, "<?xml version=\"1.0\"?>\n<!DOCTYPE ndm SYSTEM \"ndm.dtd\">\n<ndm/>", 0, 2,
       "XML: a document type declaration is not read"},
      {Layout::omm_kvn,
       "CCSDS_OMM_VERS = 2.0\nNORAD_CAT_ID = 5\nCCSDS_OMM_VERS = 2.0\n" +
           std::string(kLongestOmmRecord + 1, ' '),
       1, 4, "a line longer than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    const Reading reading = read_all(c.layout, c.text);
    EXPECT_EQ(reading.records.size(), c.records_before);
    ASSERT_TRUE(reading.failure);
    EXPECT_EQ(reading.failure->line_number, c.line);
    EXPECT_NE(reading.failure->what.find(c.what), std::string::npos) << reading.failure->what;
  }
}

}  // namespace
// Whether two readings give the same records (every field, line and fault)
// and the same failure.
void expect_same_reading(const Reading& got, const Reading& wanted) {
  ASSERT_EQ(got.records.size(), wanted.records.size());
  for (std::size_t i = 0; i < got.records.size(); ++i) {
    SCOPED_TRACE(i);
    const OmmRecord& a = got.records[i].record;
    const OmmRecord& b = wanted.records[i].record;
    EXPECT_EQ(got.records[i].line_number, wanted.records[i].line_number);
    EXPECT_EQ(a.fault, b.fault);
    for (std::size_t f = 0; f < kOmmFieldCount; ++f)
      EXPECT_EQ(text_of(a, static_cast<OmmField>(f)), text_of(b, static_cast<OmmField>(f)))
          << omm_name_of(static_cast<OmmField>(f));
  }
  ASSERT_EQ(got.failure.has_value(), wanted.failure.has_value());
  if (got.failure) {
    EXPECT_EQ(got.failure->line_number, wanted.failure->line_number);
    EXPECT_EQ(got.failure->what, wanted.failure->what);
  }
}

// The plain messages and objects, which the readers take without pugixml's
// tree or RapidJSON, read as those libraries read them: each case is read
// as written and with a mark in its first message that only the libraries
// take (an empty comment; an escape in a key that names no field), and XML
// with LF and with CR LF line ends.
TEST(OmmReaders, PlainTextReadsAsTheLibrariesReadIt) {
  const std::string leaf = "<NORAD_CAT_ID>5</NORAD_CAT_ID>";
  const auto deep = [](const std::string& value) {
    return "<a><b><c><d><e><f><g><NORAD_CAT_ID>" + value +
           "</NORAD_CAT_ID></g></f></e></d></c></b></a>";
  };
  std::vector<std::string> xml = {
      "<omm id=\"a>b\" v='2'>|<header><OBJECT_NAME> ISS (ZARYA) </OBJECT_NAME></header>"
      "<x:EPOCH>2024-01-01T00:00:00</x:EPOCH><CLASSIFICATION_TYPE/>"
      "<OBJECT_ID> \n </OBJECT_ID>" +
          leaf + "<NORAD_CAT_ID>6</NORAD_CAT_ID></omm>",
      "<omm>|<body>text beside <segment>" + leaf + "</segment></body></omm>",
      "<omm>|<h>" + deep("8") + "</h><h><i>" + deep("9") + "</i></h></omm>",
      "<note>|" + leaf + "</note><omm/>",
      "<omm>|<omm>" + leaf + "</omm></omm>",
      "<omm>|" + leaf + "</omm ><omm>" + leaf + "</omm>",
      "<omm>|<OBJECT_NAME>A > B</OBJECT_NAME><A_B-C.D x = \"1\"/></omm>",
      "<omm>|<OBJECT_NAME>\xC3\x89</OBJECT_NAME><NORAD_CAT_ID>5</NORAD_CAT_ID></omm>",
      "<omm>|<NORAD_CAT_ID>5</NORAD_CAT_IDX></omm>",
      "<omm>|<NORAD_CAT_ID>5</NORAD_CAT_ID>",
      "<omm>|<OBJECT_NAME>A\nB</OBJECT_NAME><OBJECT_ID>\n1998-067A\n</OBJECT_ID>\n</omm>",
      "<omm\nid='x'\n>|<OBJECT_NAME>A\rB</OBJECT_NAME></omm>",
      "<:omm>|<:NORAD_CAT_ID>5</:NORAD_CAT_ID><a:b:EPOCH>2024-01-01T00:00:00</a:b:EPOCH>"
      "<long:prefix:name:OBJECT_NAME>X</long:prefix:name:OBJECT_NAME></:omm>",
  };
  // A message with the markup of the one before, its texts odd.
  const auto twice = [](const std::string& names, const std::string& norad) {
    const auto message = [](const std::string& name, const std::string& id) {
      return "<omm a='1'>\n<OBJECT_NAME>" + name + "</OBJECT_NAME><x>" + id + "</x><NORAD_CAT_ID>" +
             id + "</NORAD_CAT_ID></omm>";
    };
    return message("A", "5").insert(11, "|") + "\n" + message(names, norad);
  };
  for (const auto& [name, norad] :
       std::vector<std::pair<std::string, std::string>>{{"B", "6"},
                                                        {"B &amp; C", "6"},
                                                        {"B\nC", "\n6\n"},
                                                        {"B\rC", "6"},
                                                        {"", "6"},
                                                        {" B ", "6"},
                                                        {std::string("B\0C", 3), "6"},
                                                        {"B", "6<!---->"},
                                                        {"B", "6</NORAD_CAT_ID></omm><omm>"},
                                                        {"B", "6</NORAD_CAT_ID>"}})
    xml.push_back(twice(name, norad));
  xml.push_back(
      "<omm>|<OBJECT_NAME/><NORAD_CAT_ID>5</NORAD_CAT_ID></omm>"
      "<omm><OBJECT_NAME/><NORAD_CAT_ID>6</NORAD_CAT_ID></omm>");
  const auto xml_document = [](const std::string& messages, const std::string& mark,
                               const std::string& line_end) {
    std::string text = "<?xml version=\"1.0\"?>\n<ndm>\n" + messages +
                       "\n<omm><NORAD_CAT_ID>7</NORAD_CAT_ID></omm>\n</ndm>\n";
    text.replace(text.find('|'), 1, mark);
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += line_end.size())
      text.replace(at, 1, line_end);
    return text;
  };
  for (const std::string& messages : xml) {
    for (const std::string line_end : {"\n", "\r\n"}) {
      SCOPED_TRACE(messages + (line_end.size() == 2 ? " (CR LF)" : ""));
      expect_same_reading(read_all(Layout::omm_xml, xml_document(messages, "", line_end)),
                          read_all(Layout::omm_xml, xml_document(messages, "<!---->", line_end)));
    }
  }
  const std::vector<std::string> json = {
      "{|\"OBJECT_NAME\" : \" ISS \" ,\n\"NORAD_CAT_ID\":25544, \"BSTAR\": -1.5E-05,"
      "\"EPOCH\": null, \"DECAY_DATE\": true, \"OBJECT_ID\": false}",
      "{|\"NORAD_CAT_ID\": 5, \"NORAD_CAT_ID\": null, \"ECCENTRICITY\": 0.5e+99}",
      "{|\"NORAD_CAT_ID\": 1e400}",
      "{|\"NORAD_CAT_ID\": 01}",
      "{|\"NORAD_CAT_ID\": 5,}",
      "{|\"OBJECT_NAME\": \"\xC3\x89\", \"NORAD_CAT_ID\": -0}",
      "{|\"NORAD_CAT_ID\": 5 \"BSTAR\": 1}",
      "{|\"A\": {\"NORAD_CAT_ID\": 5}, \"NORAD_CAT_ID\": 6}",
  };
  const auto json_document = [](const std::string& object, const std::string& mark) {
    std::string text = "[" + object + ",\n{\"NORAD_CAT_ID\": 7}]";
    text.replace(text.find('|'), 1, mark);
    return text;
  };
  for (const std::string& object : json) {
    SCOPED_TRACE(object);
    expect_same_reading(read_all(Layout::omm_json, json_document(object, "\"X\": 0, ")),
                        read_all(Layout::omm_json, json_document(object, "\"\\u0058\": 0, ")));
  }
}

}  // namespace keplout::formats
