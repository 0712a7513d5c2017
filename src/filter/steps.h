// The steps of one run of the filter, from the inputs to the output.
#pragma once

#include "filter/filter.h"
#include "filter/report.h"

namespace keplout::filter {

/// Runs the filter with these options, its messages to `report`; returns
/// the exit status. A failure that ends the run is thrown as a
/// FilterFailure, after the output it leaves as it was.
int run_steps(const FilterOptions& options, const Report& report);

}  // namespace keplout::filter
