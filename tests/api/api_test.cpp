// The C API as a tracker's author uses it: readers over files and bytes,
// the sets' fields and lines, the faults in the program's words, writers to
// memory and to files (replaced only on success), the one-call conversion,
// several readers at once, and every allocation failing in turn.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "keplout.h"
#include "support/test_support.h"

namespace {

using keplout::testing::read_file;
using keplout::testing::TempDir;
using keplout::testing::write_file;

// The directory macro and the literal join at compile time. The value ends in a slash, so a test
// appends a relative name such as "omm/catalog-c.csv" directly.
const std::string kData = KEPLOUT_SOURCE_DIR "/tests/data/";

const std::string kIssLines =
    "ISS (ZARYA)\r\n"
    "1 25544U 98067A   20350.24982050  .00001228  00000-0  30185-4 0  9994\r\n"
    "2 25544  51.6439 172.5713 0001646 123.4001  50.7130 15.49187914260085\r\n";

/// What a reader gave, one line per event: "set NAME", or the fault's text.
struct Read {
  // Sets and faults share one list, so comparing it with an expected list also checks where a
  // fault falls among the sets.
  std::vector<std::string> events;
  std::vector<const kp_report*> reports;
};

// Drains the reader up to KP_END but leaves it to the caller to free. Names and fault texts are
// copied into strings as they come, so the events outlive the reader.
Read read_all(kp_reader* reader) {
  Read read;
  for (kp_event event; (event = kp_next(reader)) != KP_END;) {
    if (event == KP_SET) {
      read.events.push_back(std::string("set ") + kp_set_name(kp_reader_set(reader)));
    } else {
      read.events.push_back(kp_reader_report(reader)->text);
    }
  }
  return read;
}

// The input is named "in", which is why the faults expected from it begin with "in:", as in "in:2:
// catalog 25544: ...". EXPECT is used here and in the other helpers that return a value, because
// the ASSERT macros work only in functions returning void.
Read read_bytes(const std::string& bytes, const char* layout = nullptr, unsigned flags = 0) {
  kp_reader* reader = nullptr;
  EXPECT_EQ(KP_OK, kp_reader_open_bytes(bytes.data(), bytes.size(), "in", layout, flags, &reader));
  Read read = read_all(reader);
  kp_reader_free(reader);
  return read;
}

// A failed lookup comes back as "status N" instead of failing here, so a test can expect an error
// in the same way as a text: "status 5" for an unknown keyword, for instance.
std::string text_of(const kp_set* set, const char* keyword) {
  const char* text = nullptr;
  size_t length = 0;
  const int status = kp_set_text(set, keyword, &text, &length);
  return status == KP_OK ? std::string(text, length) : "status " + std::to_string(status);
}

/// Every set a reader gives, written in `format` to memory; the reader let
/// go. `faults`, when given, gets the text of each fault it gave.
std::string written_by(kp_reader* reader, const char* format, unsigned flags = 0,
                       std::vector<std::string>* faults = nullptr) {
  kp_writer* writer = nullptr;
  // A null path makes this a writer to memory, whose result is fetched with kp_writer_bytes once
  // it is finished.
  EXPECT_EQ(KP_OK, kp_writer_open(nullptr, format, flags, &writer));
  for (kp_event event; (event = kp_next(reader)) != KP_END;) {
    // With no `faults` list a fault passes unnoticed here, so a caller that needs a clean read
    // must pass a list and check that it is empty.
    if (event == KP_FAULT && faults != nullptr) faults->push_back(kp_reader_report(reader)->text);
    if (event == KP_SET) {
      EXPECT_EQ(KP_OK, kp_write(writer, kp_reader_set(reader)));
    }
  }
  EXPECT_EQ(KP_OK, kp_writer_finish(writer));
  const char* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(KP_OK, kp_writer_bytes(writer, &data, &size));
  // The bytes are copied out while the writer they came from still exists; the two frees follow.
  std::string bytes(data, size);
  kp_writer_free(writer);
  kp_reader_free(reader);
  return bytes;
}

/// Every set of a file written in `format` to memory.
std::string written(const std::string& path, const char* format, unsigned flags = 0) {
  kp_reader* reader = nullptr;
  // The reader gets no flags and a null layout; `flags` goes to the writer alone. Faults in the
  // file are not collected on this path.
  EXPECT_EQ(KP_OK, kp_reader_open(path.c_str(), nullptr, 0, &reader));
  return written_by(reader, format, flags);
}

/// kp_convert on these arguments: its status, then its reports.
std::pair<int, std::string> convert(std::vector<const char*> arguments) {
  char* reports = nullptr;
  const int status = kp_convert(arguments.size(), arguments.data(), &reports);
  // A null `reports` becomes an empty string, and the text is copied before kp_free releases it,
  // so callers own nothing.
  std::string text = reports != nullptr ? reports : "";
  kp_free(reports);
  return {status, text};
}

TEST(ApiSet, FieldsAsTextAndNumberNameCatalogAndLines) {
  kp_reader* reader = nullptr;
  ASSERT_EQ(KP_OK,
            kp_reader_open_bytes(kIssLines.data(), kIssLines.size(), nullptr, "auto", 0, &reader));
  ASSERT_EQ(KP_SET, kp_next(reader));
  const kp_set* set = kp_reader_set(reader);
  // The expected texts are the columns of the element lines rewritten as decimal numbers. The
  // eccentricity column 0001646 has an assumed leading point and gives .0001646, 30185-4 gives
  // .30185E-4, and the tail 15.49187914260085 splits into the mean motion 15.49187914, revolution
  // 26008 and checksum 5.
  const struct {
    const char* keyword;
    const char* text;
  } rows[] = {{"OBJECT_NAME", "ISS (ZARYA)"},
              {"OBJECT_ID", "1998-067A"},
              {"EPOCH", "2020-12-15T05:59:44.491200"},
              {"MEAN_MOTION", "15.49187914"},
              {"ECCENTRICITY", ".0001646"},
              {"MEAN_ANOMALY", "50.7130"},
              {"CLASSIFICATION_TYPE", "U"},
              {"NORAD_CAT_ID", "25544"},
              {"REV_AT_EPOCH", "26008"},
              {"BSTAR", ".30185E-4"},
              {"MEAN_MOTION_DOT", ".1228E-4"},
              {"MEAN_MOTION_DDOT", "0"}};
  for (const auto& row : rows)
    EXPECT_EQ(row.text, text_of(set, row.keyword)) << row.keyword;
  EXPECT_EQ("status 5", text_of(set, "NO_SUCH_FIELD"));
  double value = 0;
  ASSERT_EQ(KP_OK, kp_set_number(set, "ECCENTRICITY", &value));
  EXPECT_DOUBLE_EQ(0.0001646, value);
  // An epoch as a number is in seconds since 1970. Day 350.24982050 of 2020 is December 15 plus
  // 0.24982050 * 86400 = 21584.4912 seconds, which is 05:59:44.4912. The tolerance of 1e-4 is far
  // wider than the spacing of doubles of this size, about 2.4e-7.
  ASSERT_EQ(KP_OK, kp_set_number(set, "EPOCH", &value));
  EXPECT_NEAR(1608011984.4912, value, 1e-4);  // 2020-12-15T05:59:44.4912Z
  // The field exists, but its text "1998-067A" is no number, so the failure comes from the
  // conversion and not from the lookup.
  EXPECT_EQ(KP_ILLEGAL_FUNCTION_CALL, kp_set_number(set, "OBJECT_ID", &value));
  EXPECT_STREQ("ISS (ZARYA)", kp_set_name(set));
  EXPECT_EQ(25544, kp_set_catalog(set));
  EXPECT_EQ(2u, kp_set_line(set));
  const char* line_1 = nullptr;
  const char* line_2 = nullptr;
  ASSERT_EQ(KP_OK, kp_set_lines(set, &line_1, &line_2));
  // The line comes back as it was read, without its line end. Its "00000-0" and checksum 4 are
  // kept, where a line built from the fields has "00000+0" and checksum 3, as the next test shows.
  EXPECT_EQ(kIssLines.substr(13, 69), line_1);
  EXPECT_EQ(nullptr, kp_set_problem(set));
  EXPECT_EQ(KP_END, kp_next(reader));
  kp_reader_free(reader);
  // Indexes run from 0 to 16, so MEAN_MOTION_DDOT at 16 is the last. Pinning the count, the last
  // keyword and one in the middle catches a field that is added or moved.
  EXPECT_EQ(17u, kp_field_count());
  EXPECT_STREQ("MEAN_MOTION_DDOT", kp_field_keyword(16));
  EXPECT_EQ(11, kp_field_index("NORAD_CAT_ID"));
}

// A record of one's own, as a catalog writes it: Alpha-5 past 99999 and
// the checksums computed; a number no line holds is the reason, not lines.
TEST(ApiSet, LinesBuiltFromAnOmmRecord) {
  const struct {
    const char* catalog;
    const char* line_1;  // empty when no line can hold the number
  } rows[] = {
      {"25544", "1 25544U 98067A   20350.24982050  .00001228  00000+0  30185-4 0  9993"},
      {"148493", "1 E8493U 98067A   20350.24982050  .00001228  00000+0  30185-4 0  9997"},
      {"339999", "1 Z9999U 98067A   20350.24982050  .00001228  00000+0  30185-4 0  9999"},
      {"340000", ""},
  };
  // One set filled again for each record, the fields by index where they have one.
  kp_set* set = nullptr;
  ASSERT_EQ(KP_OK, kp_set_new(&set));
  for (const auto& row : rows) {
    // A finished set has to be cleared before it takes fields again. It also keeps one record's
    // fields and lines from showing up in the next.
    ASSERT_EQ(KP_OK, kp_set_clear(set));
    const char* fields[][2] = {{"OBJECT_NAME", "ISS (ZARYA)"},
                               {"OBJECT_ID", "1998-067A"},
                               {"EPOCH", "2020-12-15T05:59:44.491200"},
                               {"MEAN_MOTION", "15.49187914"},
                               {"ECCENTRICITY", ".0001646"},
                               {"INCLINATION", "51.6439"},
                               {"RA_OF_ASC_NODE", "172.5713"},
                               {"ARG_OF_PERICENTER", "123.4001"},
                               {"MEAN_ANOMALY", "50.7130"},
                               {"EPHEMERIS_TYPE", "0"},
                               {"CLASSIFICATION_TYPE", "U"},
                               {"NORAD_CAT_ID", row.catalog},
                               {"ELEMENT_SET_NO", "999"},
                               {"REV_AT_EPOCH", "26008"},
                               {"BSTAR", ".30185E-4"},
                               {"MEAN_MOTION_DOT", ".1228E-4"},
                               {"MEAN_MOTION_DDOT", "0"},
                               {"CCSDS_OMM_VERS", "2.0"}};
    for (const auto& field : fields) {
      // A negative index means the keyword has no place in the field table, and such a field is
      // put by its name instead. That way the loop exercises both ways of putting a field.
      const int index = kp_field_index(field[0]);
      ASSERT_EQ(KP_OK, index >= 0 ? kp_set_put_at(set, static_cast<size_t>(index), field[1],
                                                  std::strlen(field[1]))
                                  : kp_set_put(set, field[0], field[1], std::strlen(field[1])));
    }
    // Finishing succeeds for 340000 too: the record is a valid set, and only the request for its
    // lines fails further down.
    ASSERT_EQ(KP_OK, kp_set_finish(set));
    EXPECT_EQ(std::atoll(row.catalog), kp_set_catalog(set));
    EXPECT_EQ("172.5713", text_of(set, "RA_OF_ASC_NODE"));  // the text given
    const char* line_1 = nullptr;
    const char* line_2 = nullptr;
    const int status = kp_set_lines(set, &line_1, &line_2);
    // An empty expected line selects the refusal branch, where the problem must name both the
    // field and the catalog number at fault.
    if (*row.line_1 != '\0') {
      ASSERT_EQ(KP_OK, status) << row.catalog;
      EXPECT_STREQ(row.line_1, line_1);
      EXPECT_EQ(nullptr, kp_set_problem(set));
    } else {
      EXPECT_EQ(KP_SETS_DROPPED, status);
      ASSERT_NE(nullptr, kp_set_problem(set));
      EXPECT_STREQ("NORAD_CAT_ID", kp_set_problem(set)->field);
      EXPECT_STREQ("340000", kp_set_problem(set)->catalog);
    }
  }
  kp_set_free(set);
}

// Fills one set field by field and another in a single call, copies the second, and requires the
// same texts and lines from all three. The caller's buffer is overwritten before anything is read
// back, so a set that had kept pointers into it would show nines.
TEST(ApiSet, FieldsPutAllAtOnceAsOneByOne) {
  // The ISS's fields but EPHEMERIS_TYPE, by index, their texts in one
  // buffer of the caller's that is overwritten once they are put.
  const char* given[][2] = {{"OBJECT_NAME", "ISS (ZARYA)"},
                            {"OBJECT_ID", "1998-067A"},
                            {"EPOCH", "2020-12-15T05:59:44.491200"},
                            {"MEAN_MOTION", "15.49187914"},
                            {"ECCENTRICITY", ".0001646"},
                            {"INCLINATION", "51.6439"},
                            {"RA_OF_ASC_NODE", "172.5713"},
                            {"ARG_OF_PERICENTER", "123.4001"},
                            {"MEAN_ANOMALY", "50.7130"},
                            {"CLASSIFICATION_TYPE", "U"},
                            {"NORAD_CAT_ID", "25544"},
                            {"ELEMENT_SET_NO", "999"},
                            {"REV_AT_EPOCH", "26008"},
                            {"BSTAR", ".30185E-4"},
                            {"MEAN_MOTION_DOT", ".1228E-4"},
                            {"MEAN_MOTION_DDOT", "0"}};
  std::string buffer;
  // An entry with a null text stands for a field not given. EPHEMERIS_TYPE keeps its null entry,
  // as nothing in `given` fills it.
  std::vector<kp_text> texts(kp_field_count(), kp_text{nullptr, 0});
  // The buffer is built completely before any pointer into it is taken, since appending can move a
  // string's bytes and leave earlier pointers dangling.
  for (const auto& field : given)
    buffer += field[1];
  size_t at = 0;
  for (const auto& field : given) {
    const int index = kp_field_index(field[0]);
    ASSERT_GE(index, 0) << field[0];
    // The texts lie end to end with no terminator between them, so the length alone marks where
    // one stops: OBJECT_NAME is 11 bytes at 0 and OBJECT_ID 9 bytes at 11.
    texts[static_cast<size_t>(index)] = {buffer.data() + at, std::strlen(field[1])};
    at += std::strlen(field[1]);
  }
  kp_set* one_by_one = nullptr;
  kp_set* at_once = nullptr;
  ASSERT_EQ(KP_OK, kp_set_new(&one_by_one));
  ASSERT_EQ(KP_OK, kp_set_new(&at_once));
  for (size_t i = 0; i < texts.size(); ++i) {
    // Skipping the null entries here mirrors what kp_set_put_all is expected to do with them, so
    // both sets end up with the same fields.
    if (texts[i].text != nullptr) {
      ASSERT_EQ(KP_OK, kp_set_put_at(one_by_one, i, texts[i].text, texts[i].length));
    }
  }
  ASSERT_EQ(KP_OK, kp_set_finish(one_by_one));
  // A record filled again, its texts put twice the second time (over the
  // first's fields and after them in the set's block).
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(KP_OK, kp_set_clear(at_once));
    ASSERT_EQ(KP_OK, kp_set_put_all(at_once, texts.data(), texts.size()));
    if (round == 1) {
      // A count below the field count is allowed and puts just the leading entries, here indexes 0
      // to 11, OBJECT_NAME to NORAD_CAT_ID.
      ASSERT_EQ(KP_OK, kp_set_put_all(at_once, texts.data(), 12));
    }
    ASSERT_EQ(KP_OK, kp_set_finish(at_once));
  }
  const std::string original = buffer;
  // Filling in place keeps the buffer's storage, so the pointers in `texts` stay valid and serve
  // again once the original bytes are copied back.
  std::fill(buffer.begin(), buffer.end(), '9');
  kp_set* copy = nullptr;
  // The copy is taken after the overwrite, so its texts can come only from what `at_once` itself
  // holds.
  ASSERT_EQ(KP_OK, kp_set_copy(at_once, &copy));
  const char* lines[3][2] = {};
  for (const kp_set* set : {one_by_one, at_once, copy}) {
    const size_t which = set == one_by_one ? 0 : set == at_once ? 1 : 2;
    ASSERT_EQ(KP_OK, kp_set_lines(set, &lines[which][0], &lines[which][1]));
    EXPECT_STREQ("ISS (ZARYA)", kp_set_name(set));
    for (const auto& field : given)
      EXPECT_EQ(field[1], text_of(set, field[0])) << field[0];
    // The field left out has no expected text of its own. Whatever the set filled one by one gives
    // for it, a text or a status, the other two must give as well.
    EXPECT_EQ(text_of(one_by_one, "EPHEMERIS_TYPE"), text_of(set, "EPHEMERIS_TYPE"));
  }
  for (size_t line = 0; line < 2; ++line) {
    EXPECT_STREQ(lines[0][line], lines[1][line]);
    EXPECT_STREQ(lines[0][line], lines[2][line]);
  }
  // Texts past the end of the set's block of texts are kept all the same.
  std::copy(original.begin(), original.end(), buffer.begin());
  // With 500 characters the name cannot share the usual space with the other texts. Entry 0 is
  // OBJECT_NAME, so only that one is replaced.
  std::string long_name(500, 'N');
  texts[0] = {long_name.data(), long_name.size()};
  ASSERT_EQ(KP_OK, kp_set_clear(at_once));
  ASSERT_EQ(KP_OK, kp_set_put_all(at_once, texts.data(), texts.size()));
  ASSERT_EQ(KP_OK, kp_set_finish(at_once));
  // A separate copy is needed because `long_name` is itself overwritten on the next line, to show
  // that the set kept its own bytes.
  const std::string expected_name = long_name;
  std::fill(long_name.begin(), long_name.end(), 'X');
  std::fill(buffer.begin(), buffer.end(), '9');
  EXPECT_EQ(expected_name, text_of(at_once, "OBJECT_NAME"));
  // Starts at 1 because given[0] is the name, which the long one has replaced.
  for (size_t i = 1; i < std::size(given); ++i) {
    EXPECT_EQ(given[i][1], text_of(at_once, given[i][0])) << given[i][0];
  }
  // The count may reach the number of fields but not pass it: 17 is accepted above and 18 refused.
  // A null set or a null array is refused with the same status.
  EXPECT_EQ(KP_ILLEGAL_FUNCTION_CALL, kp_set_put_all(at_once, texts.data(), texts.size() + 1));
  EXPECT_EQ(KP_ILLEGAL_FUNCTION_CALL, kp_set_put_all(nullptr, texts.data(), 1));
  EXPECT_EQ(KP_ILLEGAL_FUNCTION_CALL, kp_set_put_all(at_once, nullptr, 1));
  kp_set_free(copy);
  kp_set_free(at_once);
  kp_set_free(one_by_one);
}

TEST(ApiSet, RecordThatMakesNoSetAndSetsThatCannotChange) {
  kp_set* set = nullptr;
  ASSERT_EQ(KP_OK, kp_set_new(&set));
  ASSERT_EQ(KP_OK, kp_set_put(set, "NORAD_CAT_ID", "25544", 5));
  // A catalog number alone is not enough for a set. The record fails at the finish, not at the
  // put, and from then on asking for a field gives a status in place of a text.
  EXPECT_EQ(KP_SETS_DROPPED, kp_set_finish(set));
  EXPECT_NE(nullptr, kp_set_problem(set));
  EXPECT_EQ("status 65", text_of(set, "EPOCH"));
  kp_set_free(set);

  kp_reader* reader = nullptr;
  ASSERT_EQ(KP_OK,
            kp_reader_open_bytes(kIssLines.data(), kIssLines.size(), nullptr, nullptr, 0, &reader));
  ASSERT_EQ(KP_SET, kp_next(reader));
  kp_set* copy = nullptr;
  ASSERT_EQ(KP_OK, kp_set_copy(kp_reader_set(reader), &copy));
  kp_reader_free(reader);  // the copy outlives the reader
  // A copy of a reader's set is read-only, and each of the four calls that could change it is
  // refused. The two checks after them show that the refused calls left the name and number as
  // they were.
  EXPECT_EQ(KP_ILLEGAL_FUNCTION_CALL, kp_set_put(copy, "NORAD_CAT_ID", "1", 1));
  EXPECT_EQ(KP_ILLEGAL_FUNCTION_CALL, kp_set_clear(copy));
  EXPECT_EQ(KP_ILLEGAL_FUNCTION_CALL, kp_set_put_at(copy, 0, "X", 1));
  const kp_text name = {"X", 1};
  EXPECT_EQ(KP_ILLEGAL_FUNCTION_CALL, kp_set_put_all(copy, &name, 1));
  EXPECT_STREQ("ISS (ZARYA)", kp_set_name(copy));
  EXPECT_EQ("25544", text_of(copy, "NORAD_CAT_ID"));
  kp_set_free(copy);
}

// Faults come where the program reports them, with its words, and the
// reader goes on as the program does.
TEST(ApiReader, FaultsInTheOrderOfTheirLinesAndTheReaderGoesOn) {
  const std::string csv =
      "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
      "ARG_OF_PERICENTER,MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,"
      "ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT\n"
      "A,1998-067A,2020-12-15T05:59:44.491200,15.49,x1,51.6,172.5,123.4,50.7,0,U,25544,999,1,"
      "0,0,0\n"
      "C,1998-067A,2020-12-15T05:59:44.491200,15.49,1.5,51.6,172.5,123.4,50.7,0,U,25546,999,1,"
      "0,0,0\n"
      "B,1998-067A,2020-12-15T05:59:44.491200,15.49,.0001,51.6,172.5,123.4,50.7,0,U,25545,999,1,"
      "0,0,0\n";
  kp_reader* reader = nullptr;
  ASSERT_EQ(KP_OK, kp_reader_open_bytes(csv.data(), csv.size(), "cat.csv", nullptr, 0, &reader));
  ASSERT_EQ(KP_FAULT, kp_next(reader));
  const kp_report* report = kp_reader_report(reader);
  EXPECT_EQ(KP_SETS_DROPPED, report->status);
  EXPECT_STREQ("cat.csv", report->file);
  EXPECT_EQ(2u, report->line);
  EXPECT_STREQ("25544", report->catalog);
  EXPECT_STREQ("ECCENTRICITY", report->field);
  EXPECT_STREQ("'x1' does not parse", report->message);
  // The full text is made of the report's other parts: file, line, catalog number, field and
  // message. A change to one of them shows here too.
  EXPECT_STREQ("cat.csv:2: catalog 25544: ECCENTRICITY 'x1' does not parse", report->text);
  // A set whose fields no element line holds: read, and its lines refused.
  ASSERT_EQ(KP_SET, kp_next(reader));
  const kp_set* set = kp_reader_set(reader);
  EXPECT_EQ("1.5", text_of(set, "ECCENTRICITY"));
  const char* lines[2] = {};
  // 1.5 is a number, so the reader raises no fault. An element line stores only the digits after
  // an assumed "0.", so the refusal comes when the lines are asked for.
  EXPECT_EQ(KP_SETS_DROPPED, kp_set_lines(set, &lines[0], &lines[1]));
  ASSERT_NE(nullptr, kp_set_problem(set));
  // The set's problem starts at the catalog number, without the file and line that a reader's
  // report puts in front.
  EXPECT_STREQ("catalog 25546: ECCENTRICITY is not below 1", kp_set_problem(set)->text);
  EXPECT_STREQ("ECCENTRICITY", kp_set_problem(set)->field);
  EXPECT_STREQ("25546", kp_set_problem(set)->catalog);
  ASSERT_EQ(KP_SET, kp_next(reader));
  EXPECT_STREQ("B", kp_set_name(kp_reader_set(reader)));
  EXPECT_EQ(KP_END, kp_next(reader));
  kp_reader_free(reader);

  std::string bad_checksum = kIssLines;
  bad_checksum[13 + 68] = '1';
  const struct {
    std::string text;
    const char* layout;
    unsigned flags;
    std::vector<std::string> events;
  } rows[] = {
      {kIssLines + kIssLines, nullptr, 0, {"set ISS (ZARYA)", "set ISS (ZARYA)"}},
      {bad_checksum + kIssLines,
       nullptr,
       KP_CHECK,
       {"in:2: catalog 25544: line 1 checksum is 1, expected 4", "set ISS (ZARYA)"}},
      {bad_checksum, nullptr, 0, {"set ISS (ZARYA)"}},  // unchecked, as the program copies it
      {"", nullptr, 0, {"in: no element sets found"}},
      {"prose\n", "csv", 0, {"in:1: the first line is not an OMM CSV header"}},
      // A bulletin-board group cut short ends the input.
      {"ISS . . .\r\nISS\r\n\r\n" + kIssLines.substr(13, 71),
       "bbs",
       0,
       {"in:2: Input past end of file"}},
      // Sets before the report of their batch, and lines too short for a
      // set passed over, unchecked.
      {"ISS . . .\r\nISS\r\n\r\n" + kIssLines.substr(13) + "ISS\r\n\r\n" + kIssLines.substr(13, 71),
       "bbs",
       0,
       {"set 1998 067A", "in:6: Input past end of file"}},
      {"ISS (ZARYA)\r\n1 25544U short\r\n2 25544 short\r\n" + kIssLines.substr(13),
       nullptr,
       0,
       {"set 1998 067A"}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.events, read_bytes(row.text, row.layout, row.flags).events) << row.text;
}

// Whatever a file holds, the reader's faults are the lines the program
// prints, and the sets it gives are those the program writes.
TEST(ApiReader, SameSetsAndReportsAsTheProgram) {
  TempDir dir;
  std::string lines = read_file(kData + "celestrak-molniya-2022-01.txt");
  lines.insert(0, "1 99999U 74026A   22025.60091584  .00000160  00000+0  00000+0 0  9990\n");
  lines[lines.find("2 07276") + 20] = 'x';
  write_file("in.txt", lines);
  for (const char* file : {"in.txt"}) {
    const auto [status, reports] = convert({"-c", "-o", "out.tle", file});
    EXPECT_EQ(KP_SETS_DROPPED, status);
    kp_reader* reader = nullptr;
    // KP_CHECK on the reader matches -c in the conversion above. The writer below gets no flags,
    // so the checking happens on the reading side.
    ASSERT_EQ(KP_OK, kp_reader_open(file, nullptr, KP_CHECK, &reader));
    std::string faults;
    kp_writer* writer = nullptr;
    ASSERT_EQ(KP_OK, kp_writer_open(nullptr, "3le", 0, &writer));
    for (kp_event event; (event = kp_next(reader)) != KP_END;) {
      if (event == KP_FAULT) faults += std::string(kp_reader_report(reader)->text) + "\n";
      if (event == KP_SET) {
        ASSERT_EQ(KP_OK, kp_write(writer, kp_reader_set(reader)));
      }
    }
    ASSERT_EQ(KP_OK, kp_writer_finish(writer));
    EXPECT_NE(std::string::npos, reports.find("in.txt:1: catalog 99999: ")) << reports;
    // The fault texts, each with a line end added, must equal the program's reports exactly: same
    // wording, same order, none missing.
    EXPECT_EQ(reports, faults);
    const char* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(KP_OK, kp_writer_bytes(writer, &data, &size));
    EXPECT_EQ(read_file("out.tle"), std::string(data, size));
    kp_writer_free(writer);
    kp_reader_free(reader);
  }
}

// A layout given as -i names it reads what the program reads with that -i:
// the sets, and the faults of a file read in another layout than its own.
TEST(ApiReader, LayoutsGivenAsTheProgramTakesThem) {
  TempDir dir;
  // Each layout is read from a file of its own kind, and the last two rows pair a file with a
  // layout that does not fit it.
  const struct {
    std::string file;
    const char* layout;
  } rows[] = {
      {KEPLOUT_SOURCE_DIR "/examples/BULLETIN.TXT", "bbs"},
      {kData + "celestrak-molniya-2022-01.txt", "tle"},
      {kData + "omm/catalog-c.csv", "csv"},
      {kData + "omm/catalog-c.json", "json"},
      {kData + "omm/catalog-c.xml", "xml"},
      {kData + "omm/catalog-c.kvn", "kvn"},
      {kData + "omm/catalog-c.csv", "json"},  // not its layout
      {kData + "omm/catalog-c.json", "tle"},
  };
  for (const auto& row : rows) {
    const auto [status, reports] = convert({"-i", row.layout, "-o", "out.tle", row.file.c_str()});
    kp_reader* reader = nullptr;
    ASSERT_EQ(KP_OK, kp_reader_open(row.file.c_str(), row.layout, 0, &reader));
    std::vector<std::string> faults;
    const std::string bytes = written_by(reader, "3le", 0, &faults);
    // The conversion's status decides what is compared: on success the written bytes, with no
    // fault allowed; otherwise the faults.
    if (status == 0) {
      EXPECT_EQ(read_file("out.tle"), bytes) << row.file << " " << row.layout;
      EXPECT_TRUE(faults.empty());
    } else {
      // The list must not be empty, or the loop below would check nothing. Each fault is searched
      // for in the reports, not compared with the whole, so the program may print further text
      // around it.
      ASSERT_FALSE(faults.empty()) << row.file << " " << row.layout << ": " << reports;
      for (const std::string& fault : faults)  // each as the program says it
        EXPECT_NE(std::string::npos, reports.find(fault)) << fault << " in " << reports;
    }
  }
}

// A file larger than the reader's window, its sections of both layouts
// across the window's moves, gives by path what it gives from memory and
// what the program writes.
TEST(ApiReader, AFileLargerThanTheWindowReadsAsAWhole) {
  TempDir dir;
  // Each repetition is 155 bytes, so 20000 of them make 3,100,000 bytes. The bulletin goes between
  // two such runs, so the change of layout and back falls deep inside the file.
  std::string lines;
  for (int i = 0; i < 20000; ++i)
    lines += kIssLines;
  const std::string text = lines + read_file(KEPLOUT_SOURCE_DIR "/examples/BULLETIN.TXT") + lines;
  write_file("big.txt", text);
  ASSERT_EQ(0, convert({"-o", "program.tle", "big.txt"}).first);
  // Passes the reader on to written_by, which frees it, so neither reader below is freed again.
  const auto all_of = [](kp_reader* reader) {
    std::vector<std::string> faults;
    std::string bytes = written_by(reader, "3le", 0, &faults);
    EXPECT_TRUE(faults.empty());
    return bytes;
  };
  kp_reader* by_path = nullptr;
  ASSERT_EQ(KP_OK, kp_reader_open("big.txt", nullptr, 0, &by_path));
  kp_reader* from_memory = nullptr;
  ASSERT_EQ(KP_OK,
            kp_reader_open_bytes(text.data(), text.size(), nullptr, nullptr, 0, &from_memory));
  const std::string program = read_file("program.tle");
  // Guards against all three results being equally short. The repeated sets alone come to 40000 *
  // 155 = 6,200,000 bytes, and the bulletin's sets must bring the output above that.
  EXPECT_GT(program.size(), 40000 * kIssLines.size());
  EXPECT_EQ(program, all_of(by_path));
  EXPECT_EQ(program, all_of(from_memory));
}

TEST(ApiReader, OpenFailuresAreTheProgramsErrors) {
  TempDir dir;
  std::filesystem::create_directory("folder");
  kp_reader* reader = nullptr;
  EXPECT_EQ(KP_FILE_NOT_FOUND, kp_reader_open("missing.txt", nullptr, 0, &reader));
  // For reading, a missing directory is the same error as a missing file. A writer reports
  // KP_PATH_NOT_FOUND for it instead.
  EXPECT_EQ(KP_FILE_NOT_FOUND, kp_reader_open("nowhere/x.txt", nullptr, 0, &reader));
  EXPECT_EQ(KP_PATH_FILE_ACCESS_ERROR, kp_reader_open("folder", nullptr, 0, &reader));
  // No file "x" exists here either, so this status shows that the layout name is judged before the
  // file is looked for.
  EXPECT_EQ(KP_ILLEGAL_FUNCTION_CALL, kp_reader_open("x", "yaml", 0, &reader));
  // None of the failed opens has stored a reader, so there is nothing to free.
  EXPECT_EQ(nullptr, reader);
  EXPECT_STREQ("File not found", kp_status_message(KP_FILE_NOT_FOUND));
}

// Every format written to memory is the program's output, byte for byte,
// and reads back as the same sets.
TEST(ApiWriter, EveryFormatAsTheProgramWritesItAndReadsBack) {
  TempDir dir;
  // Fixes the creation time that a format may write into its output. Otherwise the program's run
  // and the writer's run could fall in different seconds and differ in their bytes.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const std::string input = kData + "omm/catalog-c.csv";
  // CSV serves as the common form: whatever format was written, reading it back and writing it as
  // CSV must give this text again.
  const std::string expected = written(input, "csv");
  for (const char* format : {"3le", "2le", "csv", "json", "xml", "kvn"}) {
    // The three values are default line ends, CR LF and LF. They are all made unsigned because a
    // braced list in a range-based for needs elements of one type.
    for (const unsigned flags : {0u, unsigned{KP_CRLF}, unsigned{KP_LF}}) {
      std::vector<const char*> arguments = {"-f", format, "-o", "out", input.c_str()};
      if (flags == KP_CRLF) arguments.push_back("--crlf");
      if (flags == KP_LF) arguments.push_back("--lf");
      ASSERT_EQ(0, convert(arguments).first);
      const std::string bytes = written(input, format, flags);
      EXPECT_EQ(read_file("out"), bytes) << format << " " << flags;
      write_file("back", bytes);
      // The two-line format has no name lines, so its sets cannot come back with the names that
      // the expected CSV holds. Its bytes are still compared above.
      if (std::string(format) != "2le") {
        EXPECT_EQ(expected, written("back", "csv")) << format;
      }
    }
  }
  unsetenv("SOURCE_DATE_EPOCH");
}

TEST(ApiWriter, FileReplacedOnlyOnSuccess) {
  TempDir dir;
  write_file("out.tle", "old\n");
  kp_set* set = nullptr;
  {
    kp_reader* reader = nullptr;
    ASSERT_EQ(KP_OK, kp_reader_open_bytes(kIssLines.data(), kIssLines.size(), nullptr, nullptr, 0,
                                          &reader));
    ASSERT_EQ(KP_SET, kp_next(reader));
    // The copy is what lets the set be written several times below, after its reader is gone.
    ASSERT_EQ(KP_OK, kp_set_copy(kp_reader_set(reader), &set));
    kp_reader_free(reader);
  }
  kp_writer* writer = nullptr;
  ASSERT_EQ(KP_OK, kp_writer_open("out.tle", "3le", 0, &writer));
  ASSERT_EQ(KP_OK, kp_write(writer, set));
  // The set has been accepted, yet the old content is still in place: the file changes at
  // kp_writer_finish, not at kp_write.
  EXPECT_EQ("old\n", read_file("out.tle"));
  kp_writer_free(writer);  // not finished: left as it was
  EXPECT_EQ("old\n", read_file("out.tle"));

  ASSERT_EQ(KP_OK, kp_writer_open("out.tle", "3le", 0, &writer));
  ASSERT_EQ(KP_OK, kp_write(writer, set));
  ASSERT_EQ(KP_OK, kp_writer_finish(writer));
  EXPECT_EQ(kIssLines, read_file("out.tle"));
  // Finishing closes the writer for good; a further set is refused and the writer can then only be
  // freed.
  EXPECT_EQ(KP_ILLEGAL_FUNCTION_CALL, kp_write(writer, set));
  kp_writer_free(writer);

  // A set that fails the check is left out and said why; the rest is written.
  std::string bad = kIssLines;
  bad[13 + 68] = '1';
  kp_reader* reader = nullptr;
  ASSERT_EQ(KP_OK, kp_reader_open_bytes(bad.data(), bad.size(), nullptr, nullptr, 0, &reader));
  ASSERT_EQ(KP_SET, kp_next(reader));
  // The reader was opened without KP_CHECK and so hands over the bad set. The check is the
  // writer's here, and a refused set does not stop it from taking the next one.
  ASSERT_EQ(KP_OK, kp_writer_open("out.tle", "3le", KP_CHECK, &writer));
  EXPECT_EQ(KP_SETS_DROPPED, kp_write(writer, kp_reader_set(reader)));
  EXPECT_STREQ("catalog 25544: line 1 checksum is 1, expected 4", kp_writer_report(writer)->text);
  ASSERT_EQ(KP_OK, kp_write(writer, set));
  ASSERT_EQ(KP_OK, kp_writer_finish(writer));
  EXPECT_EQ(kIssLines, read_file("out.tle"));
  kp_writer_free(writer);
  kp_reader_free(reader);

  // The program's rules for what may be replaced.
  ASSERT_EQ(0, link("out.tle", "other-name"));
  // The file now has two hard links, and the writer refuses to replace such a file. It says so
  // when opened, before a set is written.
  EXPECT_EQ(KP_PATH_FILE_ACCESS_ERROR, kp_writer_open("out.tle", "3le", 0, &writer));
  EXPECT_EQ(KP_PATH_NOT_FOUND, kp_writer_open("nowhere/out.tle", "3le", 0, &writer));
  EXPECT_EQ(KP_ILLEGAL_FUNCTION_CALL, kp_writer_open("x", "yaml", 0, &writer));
  // The two line-end flags contradict each other, so giving both is an error; neither wins.
  EXPECT_EQ(KP_ILLEGAL_FUNCTION_CALL, kp_writer_open("x", "3le", KP_CRLF | KP_LF, &writer));
  kp_set_free(set);
}

TEST(ApiConvert, StatusAndReportsOfTheProgram) {
  TempDir dir;
  write_file("in.tle", kIssLines);
  // The order of the rows matters. The first writes out.csv and the second names the same output
  // but fails on its input, so the check after the loop also shows that a failed conversion left
  // the earlier file standing.
  const struct {
    std::vector<const char*> arguments;
    int status;
    std::string reports;
  } rows[] = {
      {{"-o", "out.csv", "-f", "csv", "in.tle"}, 0, ""},
      {{"-o", "out.csv", "missing.tle"},
       KP_FILE_NOT_FOUND,
       "keplout: missing.tle: File not found\n"},
      {{"--frobnicate", "in.tle"}, KP_USAGE, "keplout: unknown option --frobnicate\n"},
      {{"-o", "in.tle", "in.tle"}, KP_FILE_ALREADY_OPEN, "keplout: in.tle: File already open\n"},
      {{"--version"}, KP_USAGE, "keplout: --help and --version are the program's own\n"},
  };
  for (const auto& row : rows) {
    const auto [status, reports] = convert(row.arguments);
    EXPECT_EQ(row.status, status) << row.reports;
    EXPECT_EQ(row.reports, reports);
  }
  EXPECT_NE(std::string::npos, read_file("out.csv").find(",25544,"));
}

// Readers, writers and conversions in several threads at once give what
// each gives alone.
TEST(ApiThreads, SeveralReadersAtOnce) {
  TempDir dir;
  const std::string path = kData + "amsat-2line-2018-08-16.txt";
  const std::string alone = written(path, "json");
  // Both vectors get their full size before a thread starts, so each thread writes to its own
  // element and no storage moves. A status starts at -1, so a conversion that stored no result
  // would fail the check for 0.
  std::vector<std::string> results(8);
  std::vector<int> statuses(8, -1);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing `i` while the threads run;
  // the rest is captured by reference and outlives them thanks to the joins below.
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      results[i] = written(path, "json");
      // Each thread writes to a file of its own, out0 to out7. The name is held in a local string
      // so that the pointer from c_str() stays valid during the conversion.
      const std::string out = "out" + std::to_string(i);
      statuses[i] = convert({"-f", "json", "-o", out.c_str(), path.c_str()}).first;
    });
  // Results, statuses and files are looked at after every thread has been joined, so the
  // comparisons need no locking.
  for (std::thread& thread : threads)
    thread.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(alone, results[i]);
    EXPECT_EQ(0, statuses[i]);
    EXPECT_EQ(alone, read_file("out" + std::to_string(i)));
  }
}

}  // namespace
