/*
 * Tests the collection of named text entries: lookup by position counted from 1 (with a 16-bit
 * form read unsigned) or by name with ASCII-only case folding, Key and Exists, insertion order and
 * refusal of duplicate names, and the persisted byte stream. FilledCollection gives most tests
 * three entries in insertion order, and its Item helper seeds the output with a stale value so
 * each test also checks that a failed or empty lookup resets it to no value. The persisted tests
 * fix the stream layout and show that saving passes each part to the writer and stops at the first
 * failing write.
 */
#include "objects/dictionary/dictionary_collection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorv {
namespace {

using Bytes = std::vector<uint8_t>;

// A collection with three entries: OS_Platform, CPU_Number, 1.
class FilledCollection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(coll.Add(u"OS_Platform", u"Debian"), S_OK);
    ASSERT_EQ(coll.Add(u"CPU_Number", u"4"), S_OK);
    ASSERT_EQ(coll.Add(u"1", u"named one"), S_OK);
  }

  std::optional<std::u16string> Item(const CollectionSelector& selector, HRESULT expected) {
    std::optional<std::u16string> value = u"stale";
    EXPECT_EQ(coll.Item(selector, value), expected);
    return value;
  }

  CDictionaryCollection coll;
};

TEST_F(FilledCollection, SelectsByPositionCountedFromOne) {
  struct Case {
    int64_t position;
    HRESULT result;
    std::optional<std::u16string> value;
  };
  const Case cases[] = {
      {1, S_OK, u"Debian"},   {2, S_OK, u"4"},   {3, S_OK, u"named one"},
      {0, DISP_E_BADINDEX, {}}, {4, DISP_E_BADINDEX, {}}, {-1, DISP_E_BADINDEX, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // Positions run from 1 to Count(); 0, negatives and past-the-end give DISP_E_BADINDEX and
    // clear the value.
    EXPECT_EQ(Item(CollectionSelector::Position(c.position), c.result), c.value);
  }
}

TEST_F(FilledCollection, SixteenBitPositionCountsWithoutSign) {
  EXPECT_EQ(Item(CollectionSelector::Position16(2), S_OK), u"4");
  // -1 is position 65535, far out of range, not position "minus one".
  EXPECT_EQ(Item(CollectionSelector::Position16(-1), DISP_E_BADINDEX), std::nullopt);
  // The 16-bit value 0xFFFF, read without sign, is 65535.
  EXPECT_EQ(CollectionSelector::Position16(-1).PositionValue(), 65535);
}

TEST_F(FilledCollection, SelectsByNameIgnoringAsciiCase) {
  for (const char16_t* name : {u"CPU_Number", u"cpu_number", u"CPU_NUMBER", u"cPu_NuMbEr"}) {
    EXPECT_EQ(Item(CollectionSelector::Name(name), S_OK), u"4");
    EXPECT_TRUE(coll.Exists(name));
  }
  // The text "1" is a name, not a position.
  EXPECT_EQ(Item(CollectionSelector::Name(u"1"), S_OK), u"named one");
}

// An absent name, the empty one included, gives S_FALSE from Item and S_OK with no value from Key;
// only a bad position is an error.
TEST_F(FilledCollection, AbsentNameGivesEmptyResult) {
  EXPECT_EQ(Item(CollectionSelector::Name(u"RAM"), S_FALSE), std::nullopt);
  EXPECT_EQ(Item(CollectionSelector::Name(u""), S_FALSE), std::nullopt);
  EXPECT_FALSE(coll.Exists(u"RAM"));
  std::optional<std::u16string> key = u"stale";
  EXPECT_EQ(coll.Key(CollectionSelector::Name(u"RAM"), key), S_OK);
  EXPECT_EQ(key, std::nullopt);
}

TEST_F(FilledCollection, KeyReturnsTheNameAsStored) {
  std::optional<std::u16string> key;
  // Lookup ignores case, but Key returns the spelling given to Add.
  EXPECT_EQ(coll.Key(CollectionSelector::Name(u"OS_PLATFORM"), key), S_OK);
  EXPECT_EQ(key, u"OS_Platform");
  EXPECT_EQ(coll.Key(CollectionSelector::Position(2), key), S_OK);
  EXPECT_EQ(key, u"CPU_Number");
  EXPECT_EQ(coll.Key(CollectionSelector::Position(4), key), DISP_E_BADINDEX);
  EXPECT_EQ(key, std::nullopt);
}

TEST_F(FilledCollection, AddOfAnExistingNameFailsAndChangesNothing) {
  // Duplicates are found with the same case folding as lookup, so "os_platform" collides with
  // "OS_Platform".
  EXPECT_EQ(coll.Add(u"os_platform", u"other"), CTL_E_KEYALREADYEXISTS);
  EXPECT_EQ(uint32_t(CTL_E_KEYALREADYEXISTS), 0x800A01C9u);
  EXPECT_EQ(coll.Count(), 3);
  EXPECT_EQ(Item(CollectionSelector::Name(u"OS_Platform"), S_OK), u"Debian");
  std::optional<std::u16string> key;
  // The first entry keeps both its value and its stored spelling.
  coll.Key(CollectionSelector::Position(1), key);
  EXPECT_EQ(key, u"OS_Platform");
}

TEST_F(FilledCollection, AddOfANewNameGoesLast) {
  EXPECT_EQ(coll.Add(u"QORV_Version", u"1.7"), S_OK);
  EXPECT_EQ(coll.Count(), 4);
  std::optional<std::u16string> key;
  // Count() used as a position addresses the last entry, where a new name lands.
  EXPECT_EQ(coll.Key(CollectionSelector::Position(coll.Count()), key), S_OK);
  EXPECT_EQ(key, u"QORV_Version");
}

TEST(DictionaryCollection, FoldsOnlyAsciiLetters) {
  CDictionaryCollection coll;
  EXPECT_EQ(coll.Add(u"\u00C9T\u00C9", u"upper"), S_OK);
  // The accented capitals are not folded, so this is another name.
  EXPECT_EQ(coll.Add(u"\u00E9t\u00E9", u"lower"), S_OK);
  // This differs from the first name only in the ASCII letter t, which folds, so it collides.
  EXPECT_EQ(coll.Add(u"\u00C9t\u00C9", u"same"), CTL_E_KEYALREADYEXISTS);
  EXPECT_EQ(coll.Count(), 2);
}

TEST(DictionaryCollectionPersisted, EmptyCollectionIsThreeBytes) {
  CDictionaryCollection coll;
  // An empty collection persists as just the version byte and the end mark.
  EXPECT_EQ(coll.PersistedBytes(), (Bytes{0x00, 0xFF, 0xFF}));
}

TEST(DictionaryCollectionPersisted, RecordsAlternateNameAndValueInOrder) {
  CDictionaryCollection coll;
  coll.Add(u"Ab", u"");
  coll.Add(u"N", u"\u00E9\U0001F600");
  // Name and value records alternate in insertion order between the version byte and the end mark,
  // and an empty value still gets its own record.
  const Bytes expected = {
      0x00,                                                        // version
      0x08, 0x00, 0x06, 0x00, 0x00, 0x00, 'A', 0, 'b', 0, 0, 0,     // "Ab"
      0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0, 0,                     // ""
      0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 'N', 0, 0, 0,             // "N"
      0x08, 0x00, 0x08, 0x00, 0x00, 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0, 0,  // e-acute, surrogate pair
      0xFF, 0xFF,                                                  // end
  };
  EXPECT_EQ(coll.PersistedBytes(), expected);
}

TEST(DictionaryCollectionPersisted, StopsAtTheFirstFailingWrite) {
  CDictionaryCollection coll;
  coll.Add(u"A", u"1");
  coll.Add(u"B", u"2");
  constexpr HRESULT kDiskFull = static_cast<int32_t>(0x80070070u);
  // Each failAt from 1 to 6 makes one of the six writes fail; saving must return that error and
  // make no further calls.
  for (int failAt = 1; failAt <= 6; ++failAt) {
    SCOPED_TRACE(failAt);
    int calls = 0;
    const HRESULT r = coll.SavePersisted([&](const uint8_t*, size_t) {
      return ++calls == failAt ? kDiskFull : S_OK;
    });
    EXPECT_EQ(r, kDiskFull);
    EXPECT_EQ(calls, failAt);
  }
  int calls = 0;
  // A writer returning S_FALSE counts as success: all six writes are made and the save reports
  // S_OK.
  EXPECT_EQ(coll.SavePersisted([&](const uint8_t*, size_t) { return ++calls, S_FALSE; }), S_OK);
  EXPECT_EQ(calls, 6);  // version, four records, end mark
}

}  // namespace
}  // namespace qorv
