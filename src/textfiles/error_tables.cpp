// The tables that turn what the host reports into error numbers: the
// open-failure table, the access rule and the input/output rule. A device
// failure takes the run-time's device-failure table instead.
#include "textfiles/textfiles.h"

namespace keplout::textfiles {

runtime::ErrorCode access_rule_error(const host::Status& status) {
  if (status.kind == host::Status::Kind::device_failure)
    return device_failure_error(status.failure);
  const bool shared_or_locked = status.extended_code == host::extended_code::sharing_violation ||
                                status.extended_code == host::extended_code::lock_violation;
  return shared_or_locked ? runtime::error::permission_denied
                          : runtime::error::path_file_access_error;
}

runtime::ErrorCode open_failure_error(OpenStep step, ChannelMode mode, const host::Status& status) {
  if (status.kind == host::Status::Kind::device_failure)
    return device_failure_error(status.failure);
  const int code = status.os_code;
  switch (step) {
    case OpenStep::open_existing:
      if (code == host::os_code::path_not_found) return runtime::error::path_not_found;
      if (code == host::os_code::access_denied) return access_rule_error(status);
      // For output a missing file is created instead; only the input side reaches here with 2.
      return mode == ChannelMode::input ? runtime::error::file_not_found
                                        : runtime::error::too_many_files;
    case OpenStep::create:
      if (code == host::os_code::access_denied) {
        return status.extended_code == host::extended_code::no_directory_entry
                   ? runtime::error::too_many_files
                   : runtime::error::path_file_access_error;
      }
      return code == host::os_code::file_not_found ? runtime::error::file_not_found
                                                   : runtime::error::too_many_files;
    case OpenStep::open_after_create:
      if (code == host::os_code::access_denied) return access_rule_error(status);
      return code == host::os_code::file_not_found ? runtime::error::file_not_found
                                                   : runtime::error::too_many_files;
  }
  return runtime::error::too_many_files;
}

runtime::ErrorCode transfer_failure_error(bool character_device, const host::Status& status) {
  if (status.kind == host::Status::Kind::device_failure)
    return device_failure_error(status.failure);
  return character_device ? runtime::error::device_io_error : access_rule_error(status);
}

}  // namespace keplout::textfiles
