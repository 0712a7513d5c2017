// Out of memory through the C API: every allocation of a whole cycle (a
// reader of each layout, a writer of each format, a conversion) fails in
// turn, and each call answers KP_NO_MEMORY or goes on, leaking nothing (the
// sanitizers' leak check) and letting no exception out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "keplout.h"
#include "support/test_support.h"

namespace {

/// Allocations left before the next one fails on this thread; -1: no limit.
thread_local long allocations_left = -1;
thread_local bool refused = false;

}  // namespace

namespace {

void* allocate(std::size_t size) {
  if (allocations_left == 0) {
    refused = true;
    throw std::bad_alloc();
  }
  if (allocations_left > 0) --allocations_left;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// Every form of new and delete but the aligned ones (which stay as they
// were, in pairs), so that a block is let go as it was taken.
void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}

namespace {

const std::string kIssLines =
    "ISS (ZARYA)\r\n"
    "1 25544U 98067A   20350.24982050  .00001228  00000-0  30185-4 0  9994\r\n"
    "2 25544  51.6439 172.5713 0001646 123.4001  50.7130 15.49187914260085\r\n";

/// Whether a status is what a call may answer when memory runs out.
bool allowed(int status) {
  return status == KP_OK || status == KP_NO_MEMORY;
}

/// One cycle: every input read and written in every format, the record of
/// each set's texts and lines asked for; false when a call answered
/// something other than success or KP_NO_MEMORY.
bool cycle(const std::vector<std::string>& inputs) {
  bool good = true;
  const auto expect = [&good](int status) { good = good && allowed(status); };
  for (const std::string& input : inputs) {
    for (const char* format : {"3le", "csv", "json", "xml", "kvn"}) {
      kp_reader* reader = nullptr;
      kp_writer* writer = nullptr;
      int status = kp_reader_open_bytes(input.data(), input.size(), nullptr, nullptr, 0, &reader);
      expect(status);
      if (status != KP_OK) continue;
      status = kp_writer_open(nullptr, format, 0, &writer);
      expect(status);
      for (kp_event event; status == KP_OK && (event = kp_next(reader)) != KP_END;) {
        if (event == KP_FAULT) {
          expect(kp_reader_report(reader)->status);
          continue;
        }
        const kp_set* set = kp_reader_set(reader);
        const char* text = nullptr;
        size_t length = 0;
        expect(kp_set_text(set, "EPOCH", &text, &length));
        const char* line_2 = nullptr;
        expect(kp_set_lines(set, &text, &line_2));
        kp_set* copy = nullptr;
        expect(kp_set_copy(set, &copy));
        kp_set_free(copy);
        expect(kp_write(writer, set));
      }
      if (writer != nullptr) expect(kp_writer_finish(writer));
      kp_writer_free(writer);
      kp_reader_free(reader);
    }
  }
  kp_reader* by_path = nullptr;
  const int status = kp_reader_open("in.tle", nullptr, 0, &by_path);
  expect(status);
  for (kp_event event; status == KP_OK && (event = kp_next(by_path)) != KP_END;)
    if (event == KP_FAULT) expect(kp_reader_report(by_path)->status);
  kp_reader_free(by_path);
  char* reports = nullptr;
  const char* arguments[] = {"-o", "out.json", "-f", "json", "in.tle"};
  expect(kp_convert(5, arguments, &reports));
  kp_free(reports);
  return good;
}

TEST(ApiOutOfMemory, EveryAllocationFailingInTurn) {
  keplout::testing::TempDir dir;
  keplout::testing::write_file("in.tle", kIssLines);
  const std::vector<std::string> inputs = {
      kIssLines,
      "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
      "ARG_OF_PERICENTER,MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,"
      "ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,MEAN_MOTION_DOT,MEAN_MOTION_DDOT\n"
      "B,1998-067A,2020-12-15T05:59:44.491200,15.49,.0001,51.6,172.5,123.4,50.7,0,U,25545,999,1,"
      "0,0,0\n",
      R"([{"OBJECT_NAME":"B","OBJECT_ID":"1998-067A","EPOCH":"2020-12-15T05:59:44.491200",)"
      R"("MEAN_MOTION":15.49,"ECCENTRICITY":0.0001,"INCLINATION":51.6,"RA_OF_ASC_NODE":172.5,)"
      R"("ARG_OF_PERICENTER":123.4,"MEAN_ANOMALY":50.7,"EPHEMERIS_TYPE":0,)"
      R"("CLASSIFICATION_TYPE":"U","NORAD_CAT_ID":25545,"ELEMENT_SET_NO":999,"REV_AT_EPOCH":1,)"
      R"("BSTAR":0,"MEAN_MOTION_DOT":0,"MEAN_MOTION_DDOT":0}])",
  };
  ASSERT_TRUE(cycle(inputs));
  long failures = 0;
  for (long limit = 0;; ++limit) {
    refused = false;
    allocations_left = limit;
    const bool good = cycle(inputs);
    allocations_left = -1;
    ASSERT_TRUE(good) << "allocation " << limit;
    if (!refused) break;
    ++failures;
  }
  EXPECT_GT(failures, 20);  // the cycle allocates: the limit was reached
}

}  // namespace
