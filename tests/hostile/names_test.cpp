// Typed names of every length and holding every byte: each either resolves to
// the shaped path or fails with error 64, and the length limit of 129 falls
// exactly where it should. Drive C: stands in \ELEMENTS.
#include <string>

#include "console/fake_file_system.h"
#include "support/test_support.h"
#include "textfiles/textfiles.h"

namespace keplout::testing {
namespace {

const std::string kBase = "C:\\ELEMENTS\\";

bool is_forbidden(unsigned char c) {
  return c < 0x20 ||
         std::string_view("\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::string resolved(const std::string& typed, int& error, bool& wildcard) {
  FakeFileSystem files;
  textfiles::ResolvedName name;
  error =
      error_of([&] { name = textfiles::resolve_file_name(runtime::StringValue(typed), files); });
  wildcard = name.wildcard;
  return name.resolved_name;
}

TEST(HostileNames, EveryByteBetweenTwoLettersResolvesOrIsError64) {
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    SCOPED_TRACE("byte " + std::to_string(code));
    int error = 0;
    bool wildcard = false;
    const std::string name = resolved(std::string("a") + c + "b", error, wildcard);
    if (c == ':') {
      EXPECT_EQ(0, error);  // a drive letter
      EXPECT_EQ("A:\\ELEMENTS\\B", name);
    } else if (is_forbidden(static_cast<unsigned char>(c))) {
      EXPECT_EQ(64, error);
    } else {
      EXPECT_EQ(0, error);
      EXPECT_EQ(kBase + 'A' + upper(c) + 'B', name);
      EXPECT_EQ(c == '*' || c == '?', wildcard);
    }
  }
}

TEST(HostileNames, EveryByteAtTheStartResolvesOrIsError64) {
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    SCOPED_TRACE("byte " + std::to_string(code));
    int error = 0;
    bool wildcard = false;
    const std::string name = resolved(std::string(1, c) + "b", error, wildcard);
    if (c == '\\' || c == '/') {
      EXPECT_EQ(0, error);
      EXPECT_EQ(std::string("C:") + c + "B", name);
    } else if (c == '.' || is_forbidden(static_cast<unsigned char>(c))) {
      EXPECT_EQ(64, error);  // a component may begin with a dot only as "." or ".."
    } else {
      EXPECT_EQ(0, error);
      EXPECT_EQ(kBase + upper(c) + 'B', name);
    }
  }
}

// Components of eight letters and a separator, then letters: a typed name of
// n bytes resolves to 12 + n bytes, which passes only up to 129.
TEST(HostileNames, EveryLengthUpToTheLimitResolvesAndNoneBeyond) {
  for (std::size_t length = 1; length <= 140; ++length) {
    SCOPED_TRACE("typed length " + std::to_string(length));
    std::string typed;
    while (typed.size() + 9 <= length)
      typed += "ABCDEFGH\\";
    typed += std::string(length - typed.size(), 'a');
    int error = 0;
    bool wildcard = false;
    const std::string name = resolved(typed, error, wildcard);
    if (kBase.size() + length <= 129) {
      EXPECT_EQ(0, error);
      std::string due = kBase + typed;
      for (char& c : due)
        c = upper(c);
      EXPECT_EQ(due, name);
    } else {
      EXPECT_EQ(64, error);
    }
  }
}

}  // namespace
}  // namespace keplout::testing
