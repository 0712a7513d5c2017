// String values: bounded byte strings with the edge rules of the program's text handling.
#include <new>

#include "runtime/runtime.h"

namespace keplout::runtime {

namespace {

// `offset` counts from 0, and both numbers must already be checked as not negative: the casts
// would turn -1 into a huge size.
StringValue slice(const StringValue& s, int offset, int count) {
  return StringValue(
      s.bytes().substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
}

// A fresh copy of `bytes`, built in place: cheaper than emptying and refilling.
std::string copy_of(std::string_view bytes) {
  // Tested before anything is allocated, so an overlong text is an illegal function call even when
  // memory is short.
  if (bytes.size() > static_cast<std::size_t>(StringValue::max_length))
    raise_fatal_error(error::illegal_function_call);
  try {
    return std::string(bytes);
  } catch (const std::bad_alloc&) {
    raise_fatal_error(error::out_of_string_space);
  }
}

}  // namespace

StringValue::StringValue(std::string_view bytes) : bytes_(copy_of(bytes)) {}

void StringValue::replace_with_longer(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(max_length))
    raise_fatal_error(error::illegal_function_call);
  try {
    bytes_.assign(bytes);
  } catch (const std::bad_alloc&) {
    raise_fatal_error(error::out_of_string_space);
  }
}

int length_of(const StringValue& s) {
  return s.length();
}

StringValue left_of(const StringValue& s, int n) {
  if (n < 0) raise_fatal_error(error::illegal_function_call);
  // Asking for more than there is gives the whole string, not an error.
  if (n >= s.length()) return s;
  return slice(s, 0, n);
}

StringValue right_of(const StringValue& s, int n) {
  if (n < 0) raise_fatal_error(error::illegal_function_call);
  if (n >= s.length()) return s;
  // With 5 bytes and n = 2 the slice starts at offset 3.
  return slice(s, s.length() - n, n);
}

StringValue middle_of(const StringValue& s, int start, int count) {
  if (count < 0) raise_fatal_error(error::illegal_function_call);
  if (start < 1) raise_fatal_error(error::illegal_function_call);
  // A start past the end gives an empty string; only a start below 1 is an error.
  if (start > s.length()) return {};
  // With 5 bytes and start 4, 2 remain, so a count of 9 is cut to 2.
  const int remaining = s.length() - start + 1;
  return slice(s, start - 1, count < remaining ? count : remaining);
}

StringValue concat(const StringValue& a, const StringValue& b) {
  if (a.length() + b.length() > StringValue::max_length)
    raise_fatal_error(error::illegal_function_call);
  StringValue joined;
  try {
    // Room for both parts at once, so neither append has to grow the buffer.
    joined.bytes_.reserve(static_cast<std::size_t>(a.length() + b.length()));
    joined.bytes_.append(a.bytes_);
    joined.bytes_.append(b.bytes_);
  } catch (const std::bad_alloc&) {
    raise_fatal_error(error::out_of_string_space);
  }
  return joined;
}

bool strings_equal(const StringValue& a, const StringValue& b) {
  return a.bytes() == b.bytes();
}

// `value` is complete before `variable` changes, so assigning a variable to itself keeps its text.
void assign(StringValue& variable, StringValue value) {
  variable = std::move(value);
}

}  // namespace keplout::runtime
