// Comparing the fields of two sets by value; see fields.h.
#include "elements/fields.h"

namespace keplout::elements {

// Compares two sets field by field and names the first that differs, without counting equal
// numbers written differently as a change. Decimals go through same_value, which normalizes both
// sides, so {507130, -4} equals {50713, -3}; the other fields use plain equality. When several
// fields differ, the order of the table decides which name is returned.
std::optional<std::string_view> ElementFields::first_difference(const ElementFields& o) const {
  const struct {
    bool same;
    std::string_view field;
  } fields[] = {
      {catalog_number == o.catalog_number, "NORAD_CAT_ID"},
      {classification == o.classification, "CLASSIFICATION_TYPE"},
      {designator == o.designator, "OBJECT_ID"},
      {epoch == o.epoch, "EPOCH"},
      {mean_motion_dot.same_value(o.mean_motion_dot), "MEAN_MOTION_DOT"},
      {mean_motion_ddot.same_value(o.mean_motion_ddot), "MEAN_MOTION_DDOT"},
      {bstar.same_value(o.bstar), "BSTAR"},
      {ephemeris_type == o.ephemeris_type, "EPHEMERIS_TYPE"},
      {element_set_number == o.element_set_number, "ELEMENT_SET_NO"},
      {inclination.same_value(o.inclination), "INCLINATION"},
      {ra_of_asc_node.same_value(o.ra_of_asc_node), "RA_OF_ASC_NODE"},
      {eccentricity.same_value(o.eccentricity), "ECCENTRICITY"},
      {arg_of_pericenter.same_value(o.arg_of_pericenter), "ARG_OF_PERICENTER"},
      {mean_anomaly.same_value(o.mean_anomaly), "MEAN_ANOMALY"},
      {mean_motion.same_value(o.mean_motion), "MEAN_MOTION"},
      {revolution_number == o.revolution_number, "REV_AT_EPOCH"},
  };
  // The comparisons are all made by now; the returned name views a string literal, so it outlives
  // the table.
  for (const auto& field : fields)
    if (!field.same) return field.field;
  return std::nullopt;
}

}  // namespace keplout::elements
