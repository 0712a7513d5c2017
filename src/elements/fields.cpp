// Comparing the fields of two sets by value, and the fields by name; see fields.h.
#include "elements/fields.h"

namespace keplout::elements {

namespace {

// Compares two sets of fields by value and looks fields up by their OMM names. first_difference
// asks same_field about each field in column order and stops at the first mismatch; the field's
// row picks the member to compare, by its member pointer if it has one, else by its column form.
bool same_field(const ElementFields& a, const ElementFields& b, const FieldRow& row) {
  if (row.decimal != nullptr) return (a.*row.decimal).same_value(b.*row.decimal);
  if (row.integer != nullptr) return a.*row.integer == b.*row.integer;
  switch (row.column) {
    case ColumnForm::classification:
      return a.classification == b.classification;
    case ColumnForm::designator:
      return a.designator == b.designator;
    case ColumnForm::epoch:
      return a.epoch == b.epoch;
    // Not reached from first_difference: kFieldsByColumn leaves out the fields that stand on no
    // element line.
    default:
      return true;
  }
}

}  // namespace

std::optional<std::string_view> ElementFields::first_difference(const ElementFields& o) const {
  for (const OmmField field : kFieldsByColumn)
    if (!same_field(*this, o, row_of(field))) return omm_name_of(field);
  return std::nullopt;
}

std::optional<OmmField> omm_field_named(std::string_view name) {
  for (const FieldRow& row : kFieldTable)
    if (row.keyword == name) return row.field;
  return std::nullopt;
}

}  // namespace keplout::elements
