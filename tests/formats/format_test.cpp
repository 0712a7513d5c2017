// The list of formats: every input layout and output format has one
// descriptor, found by each of its names in any letter case, and a
// descriptor's facts agree with what the rest of the program expects of it.
#include "formats/format.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace keplout::formats {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

TEST(FormatList, EveryLayoutAndOutputFormatHasOneDescriptor) {
  for (const Layout layout : {Layout::bulletin_board, Layout::three_line, Layout::omm_csv,
                              Layout::omm_json, Layout::omm_xml, Layout::omm_kvn}) {
    const Format& format = format_of(layout);
    EXPECT_TRUE(format.is_input());
    EXPECT_EQ(format.layout, layout);
    EXPECT_EQ(input_format_named(format.input_name), &format);
    EXPECT_EQ(input_format_named(upper(format.input_name)), &format);
  }
  for (const OutputFormat output :
       {OutputFormat::three_line, OutputFormat::two_line, OutputFormat::csv, OutputFormat::json,
        OutputFormat::xml, OutputFormat::kvn}) {
    const Format& format = format_of(output);
    EXPECT_TRUE(format.is_output());
    EXPECT_EQ(format.output, output);
    for (const std::string_view name : format.output_names) {
      if (name.empty()) continue;
      EXPECT_EQ(output_format_named(name), &format) << name;
      EXPECT_EQ(output_format_named(upper(name)), &format) << name;
    }
  }
  EXPECT_EQ(input_format_named("3le"), nullptr);
  EXPECT_EQ(output_format_named("bbs"), nullptr);
  EXPECT_EQ(output_format_named(""), nullptr);
}

TEST(FormatList, NamesAreUniqueAndTheFactsAgree) {
  std::set<std::string_view> inputs, outputs;
  for (const Format* format : all_formats()) {
    if (format->is_input()) {
      EXPECT_TRUE(inputs.insert(format->input_name).second) << format->input_name;
      // An OMM layout is recognised by its bytes and read by a reader; the
      // element-line layouts by their lines and scanners.
      EXPECT_EQ(format->recognise != nullptr, format->reader != nullptr) << format->input_name;
      EXPECT_EQ(is_omm(format->layout), format->reader != nullptr) << format->input_name;
    }
    if (format->is_output()) {
      for (const std::string_view name : format->output_names) {
        if (!name.empty()) {
          EXPECT_TRUE(outputs.insert(name).second) << name;
        }
      }
      EXPECT_NE(format->writer.set, nullptr) << format->output_names[0];
      // OMM is written from fields with LF; element lines end in CR LF.
      EXPECT_EQ(format->line_end == LineEnd::lf, format->writes_fields) << format->output_names[0];
      if (format->carries_creation_date) {
        EXPECT_TRUE(format->writes_fields);
      }
    }
  }
  EXPECT_EQ(output_names(false), "3le or tle, 2le, csv, json, xml or kvn");
  EXPECT_EQ(input_names(true), "bbs, tle (three-line bulletins), csv, json, xml or kvn");
}

}  // namespace
}  // namespace keplout::formats
