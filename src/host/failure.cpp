// The one way a failed host call becomes a fatal error.
#include "host/files.h"

namespace keplout::host {

void raise_failure(const Status& status, runtime::ErrorCode otherwise) {
  if (status.kind == Status::Kind::device_failure) runtime::on_device_failure(status.failure);
  runtime::raise_fatal_error(otherwise);
}

}  // namespace keplout::host
