// Comparing the fields of two sets by value; see fields.h.
#include "elements/fields.h"

namespace keplout::elements {

bool ElementFields::same_values(const ElementFields& o) const {
  return catalog_number == o.catalog_number && classification == o.classification &&
         designator == o.designator && epoch == o.epoch &&
         mean_motion_dot.same_value(o.mean_motion_dot) &&
         mean_motion_ddot.same_value(o.mean_motion_ddot) && bstar.same_value(o.bstar) &&
         ephemeris_type == o.ephemeris_type && element_set_number == o.element_set_number &&
         inclination.same_value(o.inclination) && ra_of_asc_node.same_value(o.ra_of_asc_node) &&
         eccentricity.same_value(o.eccentricity) &&
         arg_of_pericenter.same_value(o.arg_of_pericenter) &&
         mean_anomaly.same_value(o.mean_anomaly) && mean_motion.same_value(o.mean_motion) &&
         revolution_number == o.revolution_number;
}

}  // namespace keplout::elements
