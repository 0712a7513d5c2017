// One OMM record as a reader finds it: the texts of the fields the filter
// uses, picked by name, each a view into the input (or into storage the
// reader keeps while the record is used). A field the record does not hold,
// or holds as null, is absent; "" is present and empty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "elements/element_set.h"
#include "formats/field_names.h"

namespace keplout::formats {

// The fields, their names and their rows are elements/'s (fields.h).
using elements::kCatalogFieldCount;
using elements::kOmmFieldCount;
using elements::omm_field_named;
using elements::omm_name_of;
using elements::OmmField;

/// The text of one field: blanks around it, quotes and a unit in brackets
/// already taken off by the reader.
struct OmmValue {
  std::string_view text;
  bool present = false;
};

struct OmmRecord {
  std::array<OmmValue, kOmmFieldCount> values{};
  std::size_t line_number = 0;  ///< where the record starts in its input (from 1)
  /// Why the reader could not read the record (a JSON number past a
  /// double's range, a CSV row of the wrong width); empty when it could.
  std::string fault;
  /// The first field that the record gives twice (KVN), if any.
  std::optional<OmmField> repeated;
  /// The first field whose value comes in a unit other than its own (KVN,
  /// `0.9 [rad]`), if any, and that unit.
  std::optional<OmmField> other_unit;
  std::string_view given_unit;

  OmmValue& operator[](OmmField field) { return values[static_cast<std::size_t>(field)]; }
  const OmmValue& operator[](OmmField field) const {
    return values[static_cast<std::size_t>(field)];
  }
  void set(OmmField field, std::string_view text) { (*this)[field] = {text, true}; }
  void clear() {
    values = {};
    fault.clear();
    repeated.reset();
    other_unit.reset();
  }
};

/// Turns a record into a set from fields (`set.fields`, its name from
/// OBJECT_NAME). On failure returns what to report after "FILE:LINE: ",
/// for example "catalog 25544: ECCENTRICITY '1.5' is not below 1"; the
/// record is then dropped.
std::optional<std::string> take_record(const OmmRecord& record, elements::ElementSet& set);

/// For --check: whether the record's TLE_LINE1 and TLE_LINE2, when it has
/// them, are valid element lines that hold the values of the lines written
/// from the set's fields (the fields are what is written). What disagrees
/// otherwise, after "FILE:LINE: ": "catalog 25544: TLE_LINE1 and TLE_LINE2
/// disagree with MEAN_MOTION".
std::optional<std::string> check_record_lines(const OmmRecord& record,
                                              const elements::ElementSet& set);

}  // namespace keplout::formats
