// The filter's entry: a run of the steps, every failure that ends it told
// by its report and turned into the exit status. In-process callers give
// their own sink for the reports; the process's run also ends on the
// terminating signals, leaving no output file behind.
#include <new>

#include "filter/filter.h"
#include "filter/report.h"
#include "filter/steps.h"
#include "host/replacement_file.h"

namespace keplout::filter {

int run_filter(const FilterOptions& options, const ReportSink& sink) {
  const Report report(sink);
  try {
    return run_steps(options, report);
  } catch (const FilterFailure& failure) {
    report.failure(failure);
    return failure.code;
  } catch (const runtime::ProgramEnd& end) {
    // The run-time's own failures (no memory for the name table).
    report.failure({}, end.code);
    return end.code;
  } catch (const std::bad_alloc&) {
    report.failure({}, runtime::error::out_of_memory);
    return runtime::error::out_of_memory;
  }
}

int run_filter(const FilterOptions& options) {
  host::end_on_terminating_signals();
  return run_filter(options, standard_error_sink());
}

}  // namespace keplout::filter
