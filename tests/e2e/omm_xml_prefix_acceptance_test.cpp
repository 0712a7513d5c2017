// An OMM XML document whose every element carries a namespace prefix, its
// root included (`<n:ndm>`, `<n:omm>`), is found as XML by its content, as
// the standard allows: read without -i as with -i xml.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/filter_support.h"
#include "support/test_support.h"

namespace keplout::testing {
namespace {

// `xml` with the prefix `n:` on every element, declared on its root.
std::string prefixed(std::string xml, const std::string& root) {
  for (std::size_t at = 0; (at = xml.find('<', at)) != std::string::npos; ++at)
    if (xml[at + 1] != '?' && xml[at + 1] != '!')
      xml.insert(at + (xml[at + 1] == '/' ? 2 : 1), "n:");
  const std::string tag = "<n:" + root + " ";
  const std::size_t at = xml.find(tag);
  EXPECT_NE(at, std::string::npos) << root;
  if (at != std::string::npos) xml.insert(at + tag.size(), "xmlns:n=\"urn:ccsds:ndm\" ");
  return xml;
}

TEST(OmmXmlPrefixes, APrefixedRootIsFoundAsXml) {
  TempDir dir;
  const std::string catalog = read_file(kOmmData / "catalog-c.xml");
  const FilterRun expected = run_filter({"-c", (kOmmData / "catalog-c.xml").string()});
  ASSERT_EQ(expected.status, 0) << expected.err;
  // The same three sets under a prefixed ndm root, and one message alone
  // under a prefixed omm root.
  const std::size_t omm = catalog.find("<omm ");
  const std::size_t omm_end = catalog.find("</omm>") + 6;
  const std::string lone =
      catalog.substr(0, catalog.find("<ndm")) + catalog.substr(omm, omm_end - omm) + "\n";
  write_file("ndm.xml", prefixed(catalog, "ndm"));
  write_file("omm.xml", prefixed(lone, "omm"));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-c", "ndm.xml"}, {"-c", "-i", "xml", "ndm.xml"}}) {
    const FilterRun run = run_filter(arguments);
    EXPECT_EQ(run.status, 0) << arguments.size() << ": " << run.err;
    EXPECT_EQ(run.out, expected.out) << arguments.size();
  }
  const FilterRun run = run_filter({"-c", "omm.xml"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected.out.substr(0, expected.out.find("\r\n1 ") + 2 + 71 + 71));
}

}  // namespace
}  // namespace keplout::testing
