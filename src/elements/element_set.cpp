// What an element set answers for itself, read from lines or from fields;
// see element_set.h. The rules of the columns are columns.cpp's.
#include "elements/element_set.h"

#include "elements/group_rules.h"
#include "runtime/text_of.h"

namespace keplout::elements {

using runtime::trimmed;

std::optional<std::uint32_t> ElementSet::catalog_number() const {
  if (from_fields) return fields.catalog_number;
  return catalog_number_in_field(catalog_field(line_1));
}

std::optional<Epoch> ElementSet::epoch() const {
  return from_fields ? fields.epoch : epoch_of(line_1);
}

std::string_view ElementSet::key(char (&buffer)[kCatalogKeyLength]) const {
  if (!from_fields) return catalog_key_of(line_1);
  return catalog_key_of(fields, buffer);
}

std::string_view ElementSet::name_line(char (&built)[16]) const {
  if (name_source != NameSource::built) return name;
  if (from_fields)
    return std::string_view(
        built, build_fallback_name_of_designator(
                   std::string_view(fields.designator.data(), fields.designator.size()), built));
  return std::string_view(built, build_fallback_name(line_1, built));
}

std::string_view ElementSet::object_name(char (&built)[16]) const {
  const std::string_view line = trimmed(name_line(built));
  // A name line's "0 " is the line number that one catalog writes before
  // the name; an OBJECT_NAME read from OMM is the name itself.
  if (name_source != NameSource::built && !from_fields && line.starts_with("0 "))
    return trimmed(line.substr(2));
  return line;
}

std::optional<CheckFailure> ElementSet::check() const {
  if (from_fields) return std::nullopt;
  return check_element_set(line_1, line_2);
}

}  // namespace keplout::elements
