// The key decoder: every row of its table, sequences that arrive in pieces,
// the lone Esc, unknown sequences, and typed UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/keys.h"

namespace keplout::terminal {
namespace {

std::vector<console::PcKey> keys_of(const std::string& bytes, bool then_time_out = true) {
  KeyDecoder decoder;
  decoder.feed(bytes);
  std::vector<console::PcKey> keys;
  while (auto key = decoder.next_key())
    keys.push_back(*key);
  if (then_time_out) {
    while (auto key = decoder.next_key(true))
      keys.push_back(*key);
  }
  return keys;
}

std::string describe(const std::string& bytes) {
  std::string text;
  for (const char c : bytes)
    text += c == '\x1b' ? std::string("ESC") : std::string(1, c);
  return text;
}

// Alt with 'O' is also how application-mode keys begin: only the Esc timeout
// tells them apart.
bool begins_another_row(const KeySequence& row) {
  for (const KeySequence& other : key_sequences()) {
    if (other.bytes.size() > row.bytes.size() && other.bytes.starts_with(row.bytes)) return true;
  }
  return false;
}

TEST(KeyDecoder, DecodesEveryRowOfItsTableWhole) {
  for (const KeySequence& row : key_sequences()) {
    const DecodedKey decoded = decode_key(row.bytes, !begins_another_row(row));
    EXPECT_EQ(decoded.kind, DecodedKey::Kind::key) << describe(row.bytes);
    EXPECT_EQ(decoded.key, row.key) << describe(row.bytes);
    EXPECT_EQ(decoded.length, row.bytes.size()) << describe(row.bytes);
  }
}

TEST(KeyDecoder, AsksForMoreOnEveryProperPrefixOfASequence) {
  for (const KeySequence& row : key_sequences()) {
    for (std::size_t length = 1; length < row.bytes.size(); ++length) {
      EXPECT_EQ(decode_key(row.bytes.substr(0, length), true).kind, DecodedKey::Kind::need_more)
          << describe(row.bytes) << " cut at " << length;
    }
  }
}

TEST(KeyDecoder, AssemblesSequencesFedOneByteAtATime) {
  for (const KeySequence& row : key_sequences()) {
    if (begins_another_row(row)) continue;
    KeyDecoder decoder;
    std::vector<console::PcKey> keys;
    for (const char c : row.bytes + "x") {
      decoder.feed(std::string(1, c));
      while (auto key = decoder.next_key())
        keys.push_back(*key);
    }
    ASSERT_EQ(keys.size(), 2u) << describe(row.bytes);
    EXPECT_EQ(keys[0], row.key) << describe(row.bytes);
    EXPECT_EQ(keys[1], (console::PcKey{'x', 0}));
  }
}

// The PC keys as the line editor and the key poll expect them, written out
// independently of the table.
TEST(KeyDecoder, GivesThePcScanCodesOfTheCommonTerminals) {
  struct Case {
    const char* bytes;
    console::PcKey key;
  };
  const Case cases[] = {
      {"\x1b[A", {0, 0x48}},
      {"\x1bOB", {0, 0x50}},
      {"\x1b[D", {0, 0x4B}},
      {"\x1b[C", {0, 0x4D}},
      {"\x1b[H", {0, 0x47}},
      {"\x1b[1~", {0, 0x47}},
      {"\x1b[7~", {0, 0x47}},
      {"\x1b[F", {0, 0x4F}},
      {"\x1b[4~", {0, 0x4F}},
      {"\x1b[8~", {0, 0x4F}},
      {"\x1b[2~", {0, 0x52}},
      {"\x1b[3~", {0, 0x53}},
      {"\x1b[5~", {0, 0x49}},
      {"\x1b[6~", {0, 0x51}},
      {"\x1bOP", {0, 0x3B}},
      {"\x1b[11~", {0, 0x3B}},
      {"\x1b[[A", {0, 0x3B}},
      {"\x1b[[E", {0, 0x3F}},
      {"\x1b[15~", {0, 0x3F}},
      {"\x1b[21~", {0, 0x44}},
      {"\x1b[23~", {0, 0x85}},
      {"\x1b[24~", {0, 0x86}},
      {"\x1b[1;5D", {0, 0x73}},
      {"\x1b[1;5C", {0, 0x74}},
      {"\x1bOd", {0, 0x73}},
      {"\x1bOc", {0, 0x74}},
      {"\x1b[1;5F", {0, 0x75}},
      {"\x1b[8^", {0, 0x75}},
      {"\x1b[1;5H", {0, 0x77}},
      {"\x1b[5;5~", {0, 0x84}},
      {"\x1b[6;5~", {0, 0x76}},
      {"\x1b[1;5A", {0, 0x8D}},
      {"\x1b[Z", {0, 0x0F}},
      {"\x1b[1;2P", {0, 0x54}},
      {"\x1b[21;2~", {0, 0x5D}},
      {"\x1b[1;5P", {0, 0x5E}},
      {"\x1b[11^", {0, 0x5E}},
      {"\x1b[21;5~", {0, 0x67}},
      {"\x1b[1;3P", {0, 0x68}},
      {"\x1b[21;3~", {0, 0x71}},
      {"\x1b[23;2~", {0, 0x87}},
      {"\x1b[24$", {0, 0x88}},
      {"\x1b[23;5~", {0, 0x89}},
      {"\x1b[24;3~", {0, 0x8C}},
      {"\x1bq", {0, 0x10}},
      {"\x1bP", {0, 0x19}},
      {"\x1b"
       "a",
       {0, 0x1E}},
      {"\x1bl", {0, 0x26}},
      {"\x1bz", {0, 0x2C}},
      {"\x1bM", {0, 0x32}},
      {"\x1b"
       "1",
       {0, 0x78}},
      {"\x1b"
       "0",
       {0, 0x81}},
      {"\x7f", {8, 0x0E}},
      {"\x08", {8, 0x0E}},
      {"\r", {13, 0x1C}},
      {"\n", {13, 0x1C}},
      {"\t", {9, 0x0F}},
      {"\x03", {3, 0}},
      {"y", {'y', 0}},
      {"\x1a", {26, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys_of(c.bytes), std::vector<console::PcKey>{c.key}) << describe(c.bytes);
  }
}

TEST(KeyDecoder, TakesALoneEscAsTheEscKeyOnlyAfterTheTimeout) {
  KeyDecoder decoder;
  decoder.feed("\x1b");
  EXPECT_EQ(decoder.next_key(), std::nullopt);
  EXPECT_TRUE(decoder.incomplete());
  EXPECT_EQ(decoder.next_key(true), (console::PcKey{27, 0x01}));
  EXPECT_FALSE(decoder.incomplete());
  // Esc Esc is two presses of Esc.
  EXPECT_EQ(keys_of("\x1b\x1b"), (std::vector<console::PcKey>{{27, 0x01}, {27, 0x01}}));
}

TEST(KeyDecoder, DropsUnknownAndBrokenSequencesWholeWithoutTypingThem) {
  const std::string unknown[] = {
      "\x1b[99~", "\x1b[1;8A", "\x1b[200~", "\x1b[?1;2c", "\x1bOx",
      "\x1b[1;5",  // broken off by the next Esc
      "\x1b[",    "\x1b!",
  };
  for (const std::string& bytes : unknown) {
    EXPECT_EQ(keys_of(bytes + "\x1b[A" + "k"), (std::vector<console::PcKey>{{0, 0x48}, {'k', 0}}))
        << describe(bytes);
  }
  // A sequence broken by a control byte ends there; the byte is a key of its own.
  EXPECT_EQ(keys_of("\x1b[12\r"), (std::vector<console::PcKey>{{13, 0x1C}}));
}

TEST(KeyDecoder, TakesAltOAfterTheTimeout) {
  EXPECT_EQ(keys_of("\x1bO"), (std::vector<console::PcKey>{{0, 0x18}}));
}

TEST(KeyDecoder, NeverGivesTheBreakForANulByte) {
  const std::vector<console::PcKey> keys = keys_of(std::string(1, '\0'));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_NE(keys[0], (console::PcKey{0, 0}));
}

TEST(KeyDecoder, MapsTypedUtf8ToTheCodePage437Byte) {
  struct Case {
    const char* bytes;
    std::vector<console::PcKey> keys;
  };
  const Case cases[] = {
      {"\xc3\xa9", {{0x82, 0}}},      // é
      {"\xc3\x87", {{0x80, 0}}},      // Ç
      {"\xe2\x96\x91", {{0xB0, 0}}},  // light shade
      {"\xe2\x95\x94", {{0xC9, 0}}},  // box drawing, double down and right
      {"\xce\xb1", {{0xE0, 0}}},      // alpha
      {"\xe2\x82\xac", {}},           // the euro sign: no such glyph
      {"\xe2\x86\x90", {}},           // the arrow glyph of byte 27 is not an Esc
      {"\xe2\x99\xaa", {}},           // the note glyph of byte 13 is not an Enter
      {"\xff", {}},                   // not UTF-8
      {"\xc3"
       "a",
       {{'a', 0}}},              // a lead byte without its continuation
      {"\xf0\x9f\x98\x80", {}},  // outside the character set
  };
  for (const Case& c : cases)
    EXPECT_EQ(keys_of(c.bytes), c.keys) << describe(c.bytes);
}

TEST(KeyDecoder, WaitsForTheRestOfASplitUtf8Character) {
  KeyDecoder decoder;
  decoder.feed("\xe2\x96");
  EXPECT_EQ(decoder.next_key(), std::nullopt);
  decoder.feed("\x92");
  EXPECT_EQ(decoder.next_key(), (console::PcKey{0xB1, 0}));
}

TEST(KeyDecoder, DiscardsEverythingOnClear) {
  KeyDecoder decoder;
  decoder.feed("ab\x1b[");
  decoder.clear();
  EXPECT_EQ(decoder.next_key(true), std::nullopt);
  EXPECT_FALSE(decoder.incomplete());
}

}  // namespace
}  // namespace keplout::terminal
