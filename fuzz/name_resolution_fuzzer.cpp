// Fuzz target: any typed name through resolve_file_name.
//
// The first byte picks the current directory of drive C: (the root, a short
// path, or one near the longest); D: is at its root and no other drive
// exists. Properties: the name either raises 64 or 68 (68 exactly when a
// relative name names a drive that does not exist) or resolves to at most 129
// bytes, a drive and its root, no lower-case letter, no forbidden or control byte,
// components of at most eight characters and an extension of at most three,
// none of them "." or ".." or starting with a dot; the start of the last
// component matches the name, and so does the wildcard mark (which a '*' or
// '?' dropped from a long extension also sets); and the resolved name
// resolves to itself.
#include <string>

#include "console/fake_file_system.h"
#include "fuzz_support.h"

namespace keplout::fuzz {
namespace {

const char* const kDirectories[] = {
    "",
    "WORK",
    "ORBITS\\2018\\AUG.16",
    ("ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\"
     "ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFG"),
};

class Drives final : public testing::FakeFileSystem {
 public:
  explicit Drives(std::string directory) : directory_(std::move(directory)) {}
  char current_drive() override { return 'C'; }
  bool current_directory(char drive, std::string& directory) override {
    if (drive == 'C') directory = directory_;
    if (drive == 'D') directory.clear();
    return drive == 'C' || drive == 'D';
  }

 private:
  std::string directory_;
};

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_forbidden(unsigned char c) {
  return c < 0x20 ||
         std::string_view("\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

/// A relative name on a drive that has no current directory.
bool names_missing_drive(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const char drive = upper(name[0]);
  if (drive == 'C' || drive == 'D') return false;
  return name.size() == 2 || !is_separator(name[2]);
}

void require_component_shape(std::string_view component) {
  const auto what = [component] { return "component " + shown(component); };
  require(component != "." && component != "..", [&] { return what() + " is a dot component"; });
  require(component.empty() || component[0] != '.', [&] { return what() + " starts with a dot"; });
  const std::size_t dot = component.find('.');
  const std::string_view name_part = component.substr(0, dot);
  require(name_part.size() <= 8, [&] { return what() + " has a name part over 8"; });
  if (dot == std::string_view::npos) return;
  const std::string_view extension = component.substr(dot + 1);
  require(extension.find('.') == std::string_view::npos, [&] { return what() + " has two dots"; });
  require(extension.size() <= 3, [&] { return what() + " has an extension over 3"; });
}

void require_well_formed(const textfiles::ResolvedName& resolved, std::string_view typed) {
  const std::string& name = resolved.resolved_name;
  require(name.size() <= 129, [&] { return "longer than 129: " + shown(name); });
  // Any byte names a drive; a path from its root needs no current directory.
  require(name.size() >= 3 && name[1] == ':' && is_separator(name[2]) &&
              !(name[0] >= 'a' && name[0] <= 'z'),
          [&] { return "no drive and root: " + shown(name); });
  std::size_t start = 3;
  for (std::size_t i = 3; i <= name.size(); ++i) {
    if (i < name.size() && !is_separator(name[i])) {
      const auto c = static_cast<unsigned char>(name[i]);
      require(!(c >= 'a' && c <= 'z'), [&] { return "a lower-case letter in " + shown(name); });
      require(!is_forbidden(c), [&] { return "a forbidden byte in " + shown(name); });
      continue;
    }
    require_component_shape(std::string_view(name).substr(start, i - start));
    if (i < name.size()) start = i + 1;
  }
  require(resolved.last_component_start == static_cast<int>(start), [&] {
    return "the last component does not start at " + std::to_string(start) + " in " + shown(name);
  });
  // An extension's dropped fourth character still marks a typed wildcard.
  const bool shown_wildcard = name.find_first_of("*?", start) != std::string::npos;
  const std::size_t typed_last = typed.find_last_of("\\/");
  const bool typed_wildcard =
      typed.find_first_of("*?", typed_last == std::string_view::npos ? 0 : typed_last + 1) !=
      std::string_view::npos;
  require(resolved.wildcard == shown_wildcard || (resolved.wildcard && typed_wildcard),
          [&] { return "a wrong wildcard mark for " + shown(name); });
}

}  // namespace
}  // namespace keplout::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keplout;
  using namespace keplout::fuzz;
  if (size == 0) return 0;
  Drives drives(kDirectories[data[0] % std::size(kDirectories)]);
  const std::string typed(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (typed.size() > static_cast<std::size_t>(runtime::StringValue::max_length)) return 0;

  textfiles::ResolvedName resolved;
  const Ending ending = ending_of(
      [&] { resolved = textfiles::resolve_file_name(runtime::StringValue(typed), drives); });
  if (ending.ended) {
    require(
        ending.kind == runtime::ProgramEnd::Kind::fatal && (ending.code == 64 || ending.code == 68),
        [&] { return "resolving " + shown(typed) + " ended with " + std::to_string(ending.code); });
    require((ending.code == 68) == names_missing_drive(typed),
            [&] { return "error " + std::to_string(ending.code) + " for " + shown(typed); });
    return 0;
  }
  require(!names_missing_drive(typed), [&] { return "a missing drive resolved: " + shown(typed); });
  require_well_formed(resolved, typed);

  textfiles::ResolvedName again;
  const Ending second = ending_of([&] {
    again = textfiles::resolve_file_name(runtime::StringValue(resolved.resolved_name), drives);
  });
  require(!second.ended, [&] {
    return "the resolved name " + shown(resolved.resolved_name) + " raised " +
           std::to_string(second.code);
  });
  require(again.resolved_name == resolved.resolved_name, [&] {
    return shown(resolved.resolved_name) + " resolved to " + shown(again.resolved_name);
  });
  return 0;
}
