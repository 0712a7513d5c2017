// Fuzz target: the OMM XML reader on any bytes, and XML written and read
// back (omm_reader_fuzz.h says what is checked).
#include "omm_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  keplout::fuzz::check_omm_reader(keplout::formats::Layout::omm_xml,
                                  keplout::formats::OutputFormat::xml,
                                  {reinterpret_cast<const char*>(data), size});
  return 0;
}
