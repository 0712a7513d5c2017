// The kept sets at the edges of their compact form: every part that the
// 24 bytes hold comes back exactly (a field without a number as key, a
// padded name, LF CR between the lines, the years at both ends of the
// element lines' century, the largest input), and what they cannot hold
// (an OMM catalog number past the element lines', a name gap too long, an
// input past the 2048th) comes back whole, with its key and epoch; a set
// read from OMM comes back exactly from its packed record; a set that
// supersedes another is the one kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filter/kept.h"
#include "support/element_sets.h"

namespace keplout::filter {
namespace {

using testing::kAo07Line1;
using testing::kAo07Line2;
using testing::kIssLine1;
using testing::kIssLine2;

/// A set of a text held for the test: its name (padded with `padding`
/// blanks), `between` after it, line 1, `line_end`, line 2.
struct OneSet {
  std::string text;
  elements::ElementSet set;

  OneSet(std::string name, std::string padding, std::string between, std::string line_1,
         std::string line_end, std::string line_2) {
    text = name + padding + between + line_1 + line_end + line_2 + "\r\n";
    const std::string_view all(text);
    set.name = all.substr(0, name.size());
    set.line_1 = all.substr(name.size() + padding.size() + between.size(), line_1.size());
    set.line_2 = all.substr(set.line_1.data() - text.data() + line_1.size() + line_end.size(),
                            line_2.size());
    set.name_source = elements::NameSource::bulletin;
  }
};

constexpr std::int64_t kMicrosecondsPerYear = 365LL * 86'400'000'000LL;

TEST(KeptCompact, EveryPartComesBackAsItWasKept) {
  std::string field_line_1(kIssLine1);
  field_line_1.replace(2, 5, "25 44");
  const struct {
    const char* what;
    OneSet one;
    std::uint32_t input;
    std::int64_t epoch;
  } cases[] = {
      {"a padded name, CR LF",
       {"ISS (ZARYA)", "             ", "\r\n", kIssLine1, "\r\n", kIssLine2},
       0,
       0},
      {"LF CR between the lines and a mark",
       {"AO-07", "", "\n\r\xEF\xBB\xBF", kAo07Line1, "\n\r", kAo07Line2},
       2047,
       -13 * kMicrosecondsPerYear},  // 1957
      {"a field without a number",
       {"ODD", "", "\n", field_line_1, "\n", kIssLine2},
       5,
       86 * kMicrosecondsPerYear},  // 2056
      {"no epoch", {"NONE", "", "\r", kIssLine1, "\r", kIssLine2}, 1, KeptSets::kNoEpoch},
  };
  KeptSets kept;
  for (const auto& c : cases)
    kept.add(c.one.set, c.input, KeptSets::unique_key(c.one.set), c.epoch);
  for (std::size_t place = 0; place < std::size(cases); ++place) {
    const auto& c = cases[place];
    SCOPED_TRACE(c.what);
    const elements::ElementSet again = kept.set_at(place);
    EXPECT_EQ(again.name, c.one.set.name);
    EXPECT_EQ(again.name.data(), c.one.set.name.data());
    EXPECT_EQ(again.line_1, c.one.set.line_1);
    EXPECT_EQ(again.line_2.data(), c.one.set.line_2.data());
    EXPECT_EQ(again.line_2, c.one.set.line_2);
    EXPECT_EQ(again.name_source, elements::NameSource::bulletin);
    EXPECT_EQ(kept.key_of(place), KeptSets::unique_key(c.one.set));
    EXPECT_EQ(kept.epoch_of(place), c.epoch);
    EXPECT_EQ(kept.input_of(place), c.input) << "held compact";
  }
}

TEST(KeptCompact, WhatTheCompactFormCannotHoldIsHeldWhole) {
  OneSet iss("ISS", std::string(100, ' '), "\r\n", kIssLine1, "\r\n", kIssLine2);
  elements::ElementSet from_fields;
  from_fields.from_fields = true;
  from_fields.fields.catalog_number = 999'999'999;
  from_fields.name = "SUPPLEMENTAL";
  from_fields.name_source = elements::NameSource::bulletin;
  KeptSets kept;
  kept.add(iss.set, 0, KeptSets::unique_key(iss.set), 7);
  kept.add(from_fields, 0, KeptSets::unique_key(from_fields), 8);
  kept.add(iss.set, 3000, KeptSets::unique_key(iss.set), 9);  // an input past the compact form's
  EXPECT_EQ(kept.set_at(0).name, "ISS") << "a gap of 100 blanks after the name";
  EXPECT_EQ(kept.set_at(1).name, "SUPPLEMENTAL");
  EXPECT_TRUE(kept.set_at(1).from_fields);
  EXPECT_EQ(kept.key_of(1), 999'999'999u);
  for (std::size_t place = 0; place < 3; ++place) {
    EXPECT_EQ(kept.input_of(place), std::nullopt) << place;
    EXPECT_EQ(kept.epoch_of(place), static_cast<std::int64_t>(7 + place));
  }
  EXPECT_EQ(kept.key_of(2), 25544u);
}

TEST(KeptCompact, AWholeSetSupersedingAWholeOneIsKept) {
  std::vector<elements::ElementSet> sets(3);
  const char* names[] = {"OLD", "NEW", "NEWER"};
  KeptSets kept;
  for (int i = 0; i < 3; ++i) {
    sets[i].from_fields = true;
    sets[i].fields.catalog_number = 400'000;
    sets[i].name = names[i];
    sets[i].name_source = elements::NameSource::bulletin;
    EXPECT_EQ(kept.add_newest(sets[i], 0, 400'000, 10 + i), i > 0);
  }
  elements::ElementSet other = sets[0];
  other.fields.catalog_number = 400'001;
  other.name = "OTHER";
  EXPECT_FALSE(kept.add_newest(other, 0, 400'001, 1));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.set_at(0).name, "NEWER");
  EXPECT_EQ(kept.epoch_of(0), 12);
  EXPECT_EQ(kept.set_at(1).name, "OTHER");
  EXPECT_EQ(kept.key_of(1), 400'001u);
}

// A set read from OMM comes back with every field exactly as it was read
// (digits, exponents and signs at their extremes), its name a copy; one
// whose epoch lies past the compact form's years comes back whole.
TEST(KeptCompact, ASetOfFieldsComesBackExactly) {
  elements::ElementSet set;
  set.from_fields = true;
  set.name_source = elements::NameSource::bulletin;
  const std::string name = "0 CATALOG, \"S\" \xC3\xA9";
  set.name = name;
  elements::ElementFields& f = set.fields;
  f.catalog_number = 339'999;
  f.classification = 'C';
  f.designator = {'9', '8', '0', '6', '7', 'A', ' ', ' '};
  f.epoch = {2056, 365ULL * 86'400'000'000ULL + 86'399'999'999ULL};
  f.mean_motion_dot = {18'446'744'073'709'551'615ULL, -2'147'483'647 - 1, true};
  f.mean_motion_ddot = {0, 0, true};
  f.bstar = {60016118000ULL, -14, false};
  f.ephemeris_type = 4'294'967'295u;
  f.element_set_number = 999;
  f.inclination = {1800000, -4, false};
  f.ra_of_asc_node = {3600000, -4, false};
  f.eccentricity = {1646, -7, false};
  f.arg_of_pericenter = {1, 2'147'483'647, false};
  f.mean_anomaly = {507130, -4, false};
  f.mean_motion = {1549187914, -8, false};
  f.revolution_number = 26008;
  KeptSets kept;
  kept.add(set, 0, KeptSets::unique_key(set), 5);
  elements::ElementSet later = set;
  later.fields.epoch.year = 9999;
  kept.add(later, 0, KeptSets::unique_key(later), KeptSets::kNoEpoch - 1);
  // Kept by its own epoch, as the filter keeps it: the time of the year comes from it.
  kept.add(set, 0, KeptSets::unique_key(set), unix_microseconds(set.fields.epoch));
  for (std::size_t place = 0; place < 3; ++place) {
    const elements::ElementSet again = kept.set_at(place);
    const elements::ElementFields& expected = place == 1 ? later.fields : set.fields;
    EXPECT_TRUE(again.from_fields);
    EXPECT_EQ(again.name, name);
    EXPECT_EQ(again.fields.first_difference(expected), std::nullopt);
    for (const elements::FieldRow& row : elements::kFieldTable)
      if (row.decimal != nullptr) {
        EXPECT_EQ((again.fields.*row.decimal).digits, (expected.*row.decimal).digits);
        EXPECT_EQ((again.fields.*row.decimal).exponent, (expected.*row.decimal).exponent);
        EXPECT_EQ((again.fields.*row.decimal).negative, (expected.*row.decimal).negative);
      }
    EXPECT_EQ(again.fields.epoch, expected.epoch);
    EXPECT_EQ(again.fields.designator, expected.designator);
    EXPECT_EQ(again.fields.classification, 'C');
    EXPECT_EQ(kept.key_of(place), 339'999u);
  }
  EXPECT_EQ(kept.epoch_of(0), 5);
  EXPECT_EQ(kept.epoch_of(1), KeptSets::kNoEpoch - 1);
}

// Superseded sets of fields leave no growing store behind: however many
// times a catalog number comes again, what is kept comes back right.
TEST(KeptCompact, SupersededSetsOfFieldsAreLetGo) {
  KeptSets kept;
  std::vector<std::string> names;
  for (int round = 0; round < 200; ++round) {
    for (std::uint32_t catalog = 0; catalog < 100; ++catalog) {
      elements::ElementSet set;
      set.from_fields = true;
      set.fields.catalog_number = 400'000 + catalog;
      set.fields.revolution_number = static_cast<std::uint32_t>(round);
      const std::string name(static_cast<std::size_t>(100 + round % 7), 'N');
      set.name = name;
      set.name_source = elements::NameSource::bulletin;
      kept.add_newest(set, 0, set.fields.catalog_number, round);
    }
  }
  ASSERT_EQ(kept.size(), 100u);
  for (std::size_t place = 0; place < 100; ++place) {
    const elements::ElementSet again = kept.set_at(place);
    EXPECT_EQ(again.fields.catalog_number, 400'000 + place);
    EXPECT_EQ(again.fields.revolution_number, 199u);
    EXPECT_EQ(again.name.size(), 100u + 199 % 7);
  }
}

}  // namespace
}  // namespace keplout::filter
