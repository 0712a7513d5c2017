// The sets --unique and --sort keep: which one of a catalog number is kept
// and where, what is held of it, and the order of --sort.
#include <gtest/gtest.h>

#include <algorithm>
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

/// A bulletin's text of sets held for the test, and sets that point into it.
struct Bulletin {
  std::string text;
  std::vector<std::size_t> starts;

  void add(std::string_view name, std::string_view line_1, std::string_view line_2) {
    starts.push_back(text.size());
    text +=
        std::string(name) + "\r\n" + std::string(line_1) + "\r\n" + std::string(line_2) + "\r\n";
  }
  elements::ElementSet set(std::size_t i) const {
    const std::string_view all(text);
    const std::size_t name_end = all.find('\r', starts[i]);
    elements::ElementSet set;
    set.name = all.substr(starts[i], name_end - starts[i]);
    set.line_1 = all.substr(name_end + 2, 69);
    set.line_2 = all.substr(name_end + 2 + 69 + 2, 69);
    set.name_source = elements::NameSource::bulletin;
    return set;
  }
};

TEST(KeptSets, ASetComesBackAsItWasKept) {
  Bulletin bulletin;
  bulletin.add("AO-07", kAo07Line1, kAo07Line2);
  KeptSets kept;
  kept.add(bulletin.set(0), 3, KeptSets::unique_key(bulletin.set(0)), 42);
  const elements::ElementSet again = kept.set_at(0);
  EXPECT_EQ(again.name, "AO-07");
  EXPECT_EQ(again.line_1, kAo07Line1);
  EXPECT_EQ(again.line_2, kAo07Line2);
  EXPECT_EQ(kept.input_of(0), 3u);
  EXPECT_EQ(kept.key_of(0), 7530u);
  EXPECT_EQ(kept.epoch_of(0), 42);
  // Lines that lie apart (not one line end between them) are held whole.
  elements::ElementSet apart = bulletin.set(0);
  apart.line_2 = kIssLine2;
  kept.add(apart, 0, 1, 1);
  EXPECT_EQ(kept.set_at(1).line_2, kIssLine2);
  EXPECT_EQ(kept.input_of(1), std::nullopt);
}

TEST(KeptSets, UniqueKeepsTheNewestAtTheFirstPlaceOfItsNumber) {
  Bulletin bulletin;
  for (const char* name : {"ISS OLD", "AO-07", "ISS NEW", "ISS TIE", "ISS OLDER"})
    bulletin.add(name, name[0] == 'A' ? kAo07Line1 : kIssLine1,
                 name[0] == 'A' ? kAo07Line2 : kIssLine2);
  const std::int64_t epochs[] = {100, 5, 200, 200, 150};
  KeptSets kept;
  std::size_t superseded = 0;
  for (std::size_t i = 0; i < 5; ++i)
    superseded +=
        kept.add_newest(bulletin.set(i), 0, KeptSets::unique_key(bulletin.set(i)), epochs[i]);
  EXPECT_EQ(superseded, 3u);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.set_at(0).name, "ISS TIE") << "a later set of an equal epoch wins";
  EXPECT_EQ(kept.set_at(1).name, "AO-07");
}

TEST(KeptSets, UniquePrefersASetWithAnEpoch) {
  Bulletin bulletin;
  bulletin.add("FIRST", kIssLine1, kIssLine2);
  bulletin.add("DATED", kIssLine1, kIssLine2);
  bulletin.add("UNDATED", kIssLine1, kIssLine2);
  KeptSets kept;
  const std::uint64_t key = KeptSets::unique_key(bulletin.set(0));
  kept.add_newest(bulletin.set(0), 0, key, KeptSets::kNoEpoch);
  EXPECT_TRUE(kept.add_newest(bulletin.set(1), 0, key, 10));
  EXPECT_EQ(kept.set_at(0).name, "DATED") << "a dated set takes an undated one's place";
  EXPECT_TRUE(kept.add_newest(bulletin.set(2), 0, key, KeptSets::kNoEpoch));
  EXPECT_EQ(kept.set_at(0).name, "DATED") << "an undated set never takes a dated one's place";
}

TEST(KeptSets, UniqueKeysKeepCatalogFieldsWithoutANumberApart) {
  std::string line(kIssLine1);
  line.replace(2, 5, "25 44");
  elements::ElementSet odd;
  odd.line_1 = line;
  std::string other(kIssLine1);
  other.replace(2, 5, "25 45");
  elements::ElementSet odd_too;
  odd_too.line_1 = other;
  elements::ElementSet iss;
  iss.line_1 = kIssLine1;
  EXPECT_EQ(KeptSets::unique_key(iss), 25544u);
  EXPECT_NE(KeptSets::unique_key(odd), KeptSets::unique_key(odd_too));
  EXPECT_GT(KeptSets::unique_key(odd), KeptSets::unique_key(iss));
}

TEST(KeptSets, UniqueFindsItsNumbersPastTheIndexGrowing) {
  // Past 768 keys the index of 1,024 places is built again.
  Bulletin bulletin;
  bulletin.add("ISS", kIssLine1, kIssLine2);
  KeptSets kept;
  for (std::uint64_t key = 0; key < 3000; ++key)
    kept.add_newest(bulletin.set(0), 0, key, static_cast<std::int64_t>(key));
  std::size_t superseded = 0;
  for (std::uint64_t key = 0; key < 3000; ++key)
    superseded += kept.add_newest(bulletin.set(0), 0, key, 0);
  EXPECT_EQ(superseded, 3000u);
  EXPECT_EQ(kept.size(), 3000u);
  EXPECT_EQ(kept.epoch_of(2999), 2999) << "an older set does not take the newer one's place";
}

TEST(KeptSets, SortIsStableBeyondSixteenEqualKeys) {
  // std::stable_sort sorts runs of up to 15 by insertion, then merges: a
  // sort that is not stable shows itself on longer runs of equal keys.
  Bulletin bulletin;
  bulletin.add("ISS", kIssLine1, kIssLine2);
  KeptSets kept;
  constexpr std::uint32_t kSets = 100;
  for (std::uint32_t i = 0; i < kSets; ++i)
    kept.add(bulletin.set(0), 0, (kSets - i) % 3, i % 2 == 0 ? 7 : 3);
  const auto no_names = [](std::size_t) { return std::string(); };
  for (const SortKey key : {SortKey::catalog, SortKey::epoch, SortKey::name}) {
    const std::vector<std::uint32_t> order = kept.order(key, no_names);
    ASSERT_EQ(order.size(), kSets);
    for (std::size_t i = 1; i < order.size(); ++i) {
      const std::uint32_t a = order[i - 1];
      const std::uint32_t b = order[i];
      const bool same_key = key == SortKey::catalog ? kept.key_of(a) == kept.key_of(b)
                            : key == SortKey::epoch ? kept.epoch_of(a) == kept.epoch_of(b)
                                                    : true;
      if (same_key) {
        EXPECT_LT(a, b) << "equal keys keep their order";
      } else if (key == SortKey::catalog) {
        EXPECT_LT(kept.key_of(a), kept.key_of(b));
      } else {
        EXPECT_LT(kept.epoch_of(a), kept.epoch_of(b));
      }
    }
  }
  EXPECT_EQ(kept.order(SortKey::none, no_names), kept.order(SortKey::name, no_names));
}

// sort() puts the sets in order(): sets of lines in the order of their
// inputs, or sets of fields, where they are kept (by key, then input and
// address or the place of their record), any others through order().
// Either way equal keys keep the order they were kept in.
TEST(KeptSets, SortGivesTheOrderInPlaceOrBesideTheSets) {
  Bulletin bulletin;
  constexpr std::uint32_t kSets = 60;
  for (std::uint32_t i = 0; i < kSets; ++i)
    bulletin.add("ISS (ZARYA) " + std::to_string(i), kIssLine1, kIssLine2);
  const auto no_names = [](std::size_t) { return std::string(); };
  // The i-th set added: its input and key and epoch, each in runs of equal values.
  const auto input_of = [](std::uint32_t i) { return i < kSets / 2 ? 1u : 4u; };
  const auto key_of = [](std::uint32_t i) { return std::uint64_t{(kSets - i) % 4}; };
  const auto epoch_of = [](std::uint32_t i) {
    return i % 5 == 0 ? KeptSets::kNoEpoch : std::int64_t{i % 3} - 1;
  };
  enum class Sets { lines, one_held_whole, fields };
  for (const Sets sets : {Sets::lines, Sets::one_held_whole, Sets::fields}) {
    for (const SortKey key : {SortKey::catalog, SortKey::epoch}) {
      SCOPED_TRACE(::testing::Message() << "sets " << static_cast<int>(sets) << ", "
                                        << (key == SortKey::catalog ? "catalog" : "epoch"));
      KeptSets kept;
      for (std::uint32_t i = 0; i < kSets; ++i) {
        elements::ElementSet set = bulletin.set(i);
        if (sets == Sets::one_held_whole && i == 7) set.line_2 = kIssLine2;  // apart from line 1
        if (sets == Sets::fields) set.from_fields = true;
        kept.add(set, input_of(i), key_of(i), epoch_of(i));
      }
      kept.sort(key, no_names);
      // Each set's number, from its name, in the order given.
      std::vector<std::uint32_t> sorted;
      for (std::size_t i = 0; i < kept.size(); ++i)
        sorted.push_back(static_cast<std::uint32_t>(
            std::stoul(std::string(kept.set_at(kept.in_order(i)).name.substr(12)))));
      std::vector<std::uint32_t> expected(kSets);
      for (std::uint32_t i = 0; i < kSets; ++i)
        expected[i] = i;
      std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
        return key == SortKey::catalog ? key_of(a) < key_of(b) : epoch_of(a) < epoch_of(b);
      });
      EXPECT_EQ(sorted, expected);
    }
  }
}

TEST(KeptSets, SortByNameAndTheUndatedLast) {
  Bulletin bulletin;
  bulletin.add("ISS", kIssLine1, kIssLine2);
  KeptSets kept;
  const std::vector<std::string> names = {"NOAA 15", "AO-07", "ISS", "AO-07"};
  for (std::uint32_t i = 0; i < names.size(); ++i)
    kept.add(bulletin.set(0), 0, i, i == 1 ? KeptSets::kNoEpoch : 10 - i);
  const auto name_of = [&](std::size_t place) { return names[place]; };
  EXPECT_EQ(kept.order(SortKey::name, name_of), (std::vector<std::uint32_t>{1, 3, 2, 0}));
  EXPECT_EQ(kept.order(SortKey::epoch, name_of), (std::vector<std::uint32_t>{3, 2, 0, 1}));
}

}  // namespace
}  // namespace keplout::filter
