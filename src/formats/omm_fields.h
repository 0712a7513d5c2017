// What the OMM writers share: the fields' order, and the test for text that
// stands for itself in JSON and XML.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keplout::formats {

enum Field : std::size_t {
  object_name,
  object_id,
  epoch,
  mean_motion,
  eccentricity,
  inclination,
  ra_of_asc_node,
  arg_of_pericenter,
  mean_anomaly,
  ephemeris_type,
  classification_type,
  norad_cat_id,
  element_set_no,
  rev_at_epoch,
  bstar,
  mean_motion_dot,
  mean_motion_ddot,
};

/// Whether every byte of `text` stands for itself in JSON and XML text.
bool is_plain(std::string_view text);

/// `prefix`, the byte in two hexadecimal digits, `suffix`.
void append_hex_byte(std::string& out, const char* prefix, unsigned char byte, const char* suffix);

}  // namespace keplout::formats
