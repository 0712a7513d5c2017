/*
 * Compares error reports, message texts and device failure codes with literal expected values. A
 * report is built from an error number and a call location, while the fixed texts are looked up by
 * id and may be absent. Device failures are first mapped to an error number as a plain value; the
 * last check then goes through the call that raises that number, caught by error_of. The tests
 * share no state.
 */
#include <string>

#include "runtime/runtime.h"
#include "support/test_support.h"

namespace keplout::runtime {
namespace {

TEST(ErrorReport, HasTheMessageTheModuleAndTheLocation) {
  // Both halves of the location print as four upper-case hexadecimal digits, padded with zeros:
  // 0x00F0 becomes 00F0.
  EXPECT_EQ("\r\nFile not found in module KEPLOUT  at address 1A2B:00F0\r\n",
            report_text(53, {0x1A2B, 0x00F0}));
  EXPECT_EQ("\r\nFile already open in module KEPLOUT  at address 0000:0000\r\n",
            report_text(55, {}));
}

// A number without a message still gives a full report, location included, with one shared text in
// place of the message.
TEST(ErrorReport, NumbersWithoutARowAreUnprintable) {
  for (int code : {1, 2, 100, 254, 255}) {
    EXPECT_EQ("\r\nUnprintable error in module KEPLOUT  at address 0001:0002\r\n",
              report_text(static_cast<ErrorCode>(code), {1, 2}))
        << code;
  }
}

TEST(ErrorReport, StartUpFailureHasNoLocation) {
  // A location is passed here too, but neither it nor the module name may appear in the text.
  EXPECT_EQ("\r\nRequires DOS 2.10 or later\r\n", report_text(kStartupFailure, {1, 2}));
}

TEST(ErrorReport, EveryRaisableErrorHasItsMessage) {
  const std::pair<ErrorCode, const char*> rows[] = {
      {5, "Illegal function call"},
      {7, "Out of memory"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
  };
  for (const auto& [code, message] : rows)
    EXPECT_EQ(message, error_message(code)) << code;
}

TEST(ErrorReport, FixedTexts) {
  EXPECT_EQ("Bytes free\r", *look_up_message(message_id::bytes_free));
  EXPECT_EQ("Hit any key to return to system", *look_up_message(message_id::hit_any_key));
  EXPECT_EQ("*Break*", *look_up_message(message_id::break_text));
  // An unknown id gives no value, unlike an unknown error number, which falls back to a text.
  EXPECT_FALSE(look_up_message(0x1001).has_value());
}

TEST(DeviceFailures, MapByDeviceAndKind) {
  using D = DeviceFailure::Device;
  using K = DeviceFailure::Kind;
  // The expected error number for one kind of failure on a disk and on a character device. They
  // differ for not_ready (71 and 24) and unknown_medium (72 and 57).
  struct Row {
    K kind;
    ErrorCode disk;
    ErrorCode character;
  };
  const Row rows[] = {
      {K::write_protected, 70, 70}, {K::unknown_unit, 68, 68}, {K::not_ready, 71, 24},
      {K::unknown_medium, 72, 57},  {K::out_of_paper, 27, 27}, {K::write_fault, 25, 25},
      {K::general, 57, 57},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.disk, device_failure_error({D::disk, row.kind, false}));
    EXPECT_EQ(row.character, device_failure_error({D::character, row.kind, false}));
    // With the last field true the result is 70 whatever the device and kind: a disk that is not
    // ready gives 70 instead of 71.
    EXPECT_EQ(70, device_failure_error({D::disk, row.kind, true}));
    EXPECT_EQ(70, device_failure_error({D::character, row.kind, true}));
  }
  EXPECT_EQ(71, testing::error_of([] { on_device_failure({D::disk, K::not_ready, false}); }));
}

}  // namespace
}  // namespace keplout::runtime
