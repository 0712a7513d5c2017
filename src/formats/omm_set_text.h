// An OMM set written through one cursor into room made for the whole set:
// the format's constant pieces between the fields (SetPieces, made once by
// its head) and each field's text, taken straight from the element lines'
// columns when every column is in its usual form (most texts are the
// column's own digits, moved), else from the set's fields.
#pragma once

#include <string_view>

#include "elements/element_set.h"
#include "formats/format.h"

namespace keplout::formats {

/// Whether the OMM writers may take a set's texts straight from its element
/// lines: every column read for a field is in its usual form (digits where
/// digits stand, the points, signs and blanks in their places, a designator
/// of digits and letters, a letter for the classification), for which the
/// texts are exactly those of the fields that fields_of_lines reads.
bool has_usual_columns(std::string_view line_1, std::string_view line_2);

/// How a format writes the numbers: as the catalogs write them in CSV, XML
/// and KVN, or as JSON values (the texts quoted).
enum class NumberStyle : unsigned char { catalog, json };

/// A format's escaping of a free text (a name, a designator), appended; for
/// JSON with its quotes.
using FreeTextWriter = void (*)(OutputText& out, std::string_view text);

/// The set's 17 fields between out.pieces: from its columns when
/// set.text_from_columns, else from set.fields.
void write_omm_set(WriteTarget& out, const elements::ElementSet& set, NumberStyle style,
                   FreeTextWriter free_text);

}  // namespace keplout::formats
