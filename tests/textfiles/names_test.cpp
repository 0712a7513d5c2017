// The resolution of typed names into full upper-case eight-plus-three paths,
// with the shaping rules and the naming errors. The working directory is
// <temporary directory>\WORK, so every expectation starts from the shaped
// temporary directory the host reports.
#include <filesystem>
#include <string>

#include "textfiles_fixture.h"

namespace keplout::testing {
namespace {

// The host reports the work directory, made here in lower case, as \WORK, so the fixture itself
// relies on the upper-casing that the tests then check on typed names.
class NameResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("work");
    std::filesystem::current_path("work");
    std::string work;
    ASSERT_TRUE(files->current_directory('C', work));
    ASSERT_TRUE(work.ends_with("\\WORK"));
    // Cutting the five characters of \WORK turns a report of TMP\T1\WORK into the base C:\TMP\T1.
    // The assertion before it ensures there are five characters to cut, so the unsigned
    // subtraction cannot wrap.
    base = "C:\\" + work.substr(0, work.size() - 5);
  }
  /// `pattern` with "~" standing for C:\<shaped temporary directory>.
  std::string expected(std::string pattern) const {
    // Only a leading mark is replaced, so rows that spell out their drive, such as C:\X\Y.Z, are
    // compared as they stand.
    if (pattern.starts_with("~")) pattern.replace(0, 1, base);
    return pattern;
  }

  TempDir dir;
  std::unique_ptr<host::FileSystem> files = host::make_posix_file_system();
  std::string base;
};

TEST_F(NameResolution, BuildsTheFullShapedPath) {
  struct Row {
    const char* typed;
    const char* resolved;
  };
  // Without a dot, the ninth character starts the extension and three are kept, so abcdefghijkl
  // gives ABCDEFGH.IJK. Separators stay as typed, bytes above ASCII keep their case, and a name
  // that ends in a dot component resolves to a directory with its separator.
  const Row rows[] = {
      {"a.txt", "~\\WORK\\A.TXT"},
      {"ELEMENTS.TXT", "~\\WORK\\ELEMENTS.TXT"},
      {"c:\\x\\y.z", "C:\\X\\Y.Z"},
      {"C:/x/y.z", "C:/X/Y.Z"},
      {"c:a.txt", "~\\WORK\\A.TXT"},
      {"..\\foo", "~\\FOO"},
      {"sub\\..\\bar.dat", "~\\WORK\\BAR.DAT"},
      {".\\sat.dat", "~\\WORK\\SAT.DAT"},
      {"sub/./a", "~\\WORK\\SUB/A"},
      {"abcdefghijkl", "~\\WORK\\ABCDEFGH.IJK"},
      {"abcdefghi", "~\\WORK\\ABCDEFGH.I"},
      {"x.abcdef", "~\\WORK\\X.ABC"},
      {"name.", "~\\WORK\\NAME."},
      {"a b.txt", "~\\WORK\\A B.TXT"},
      {"\xe9t\xe9.txt", "~\\WORK\\\xe9T\xe9.TXT"},
      {"longdirname\\file", "~\\WORK\\LONGDIRN.AME\\FILE"},
      {"sub\\", "~\\WORK\\SUB\\"},
      {"sub\\.", "~\\WORK\\SUB\\"},
      {"sub\\..", "~\\WORK\\"},
      {".", "~\\WORK\\"},
      {"..", "~\\"},
      {"\\", "C:\\"},
      {"c:", "~\\WORK\\"},
  };
  for (const Row& row : rows) {
    const textfiles::ResolvedName name = textfiles::resolve_file_name(row.typed, *files);
    EXPECT_EQ(name.resolved_name, expected(row.resolved)) << row.typed;
    EXPECT_FALSE(name.wildcard) << row.typed;
  }
}

TEST_F(NameResolution, MarksAWildcardAndWhereTheLastComponentStarts) {
  const textfiles::ResolvedName wild = textfiles::resolve_file_name("a*.txt", *files);
  EXPECT_EQ(wild.resolved_name, expected("~\\WORK\\A*.TXT"));
  EXPECT_TRUE(wild.wildcard);
  EXPECT_EQ(wild.last_component_start, static_cast<int>(expected("~\\WORK\\").size()));
  EXPECT_TRUE(textfiles::resolve_file_name("c:\\dir\\?", *files).wildcard);
  EXPECT_FALSE(textfiles::resolve_file_name("a*\\b", *files).wildcard)
      << "only the last component counts";
  const textfiles::ResolvedName ends_with_separator = textfiles::resolve_file_name("sub\\", *files);
  // An empty last component starts one past the final character, so code that indexes there must
  // allow for the end of the string.
  EXPECT_EQ(ends_with_separator.last_component_start,
            static_cast<int>(ends_with_separator.resolved_name.size()));
}

TEST_F(NameResolution, RejectsBadNames) {
  // A long name may spill into the extension only if it has no dot of its own, which is why
  // abcdefghij.txt fails. The last row must climb more levels than the test directory is deep.
  for (const char* typed : {"\\..\\a",
                            "c:\\..",
                            "abcdefghij.txt",
                            "a.b.c",
                            ".profile",
                            "...",
                            ". a",
                            "..x",
                            "a;b",
                            "a+b",
                            "a=b",
                            "a,b",
                            "a\"b",
                            "a<b",
                            "a>b",
                            "a[b",
                            "a]b",
                            "a|b",
                            "ab:c",
                            "sub\\x:y",
                            "a\tb",
                            "a\x01",
                            "..\\..\\..\\..\\..\\..\\..\\..\\.."}) {
    EXPECT_EQ(error_of([&] { textfiles::resolve_file_name(typed, *files); }), 64) << typed;
  }
  // Relative to another drive, a name would need that drive's current directory and raises 68.
  // From the root it needs none, so it resolves here even though opening it fails later.
  EXPECT_EQ(error_of([&] { textfiles::resolve_file_name("q:foo", *files); }), 68);
  EXPECT_EQ(textfiles::resolve_file_name("q:\\foo", *files).resolved_name, "Q:\\FOO");
}

TEST_F(NameResolution, HoldsAtMost129Characters) {
  std::string typed = "\\";
  // The typed name is 1 + 14 * 9 = 127 characters, and the added C: makes 129. One more character
  // is refused.
  for (int i = 0; i < 14; ++i)
    typed += "abcdefgh\\";
  const textfiles::ResolvedName longest =
      textfiles::resolve_file_name(runtime::StringValue(typed), *files);
  EXPECT_EQ(longest.resolved_name.size(), 129u);
  EXPECT_EQ(
      error_of([&] { textfiles::resolve_file_name(runtime::StringValue(typed + "x"), *files); }),
      64);
  // Characters dropped from an extension do not count.
  std::string with_extension = "\\";
  // This one is typed with 1 + 13 * 9 + 12 = 130 characters. The drive adds two and the shaping
  // drops the three of "def", which leaves 129.
  for (int i = 0; i < 13; ++i)
    with_extension += "abcdefgh\\";
  with_extension += "abc\\a.abcdef";
  EXPECT_EQ(textfiles::resolve_file_name(runtime::StringValue(with_extension), *files)
                .resolved_name.size(),
            129u);
}

}  // namespace
}  // namespace keplout::testing
