// The string table: exactly the ids the program uses, in order, with their exact texts.
#include "core/string_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The expected list is 100 to 133 without 122, then 150 to 155: 39 ids in ascending order, with no
// gaps filled and no extra entries.
TEST(StringTable, HoldsExactlyTheKnownIdsInOrder) {
  std::vector<int> expected;
  for (int id = 100; id <= 133; ++id)
    if (id != 122) expected.push_back(id);
  for (int id = 150; id <= 155; ++id) expected.push_back(id);

  std::vector<int> ids;
  // The walk ends at the entry whose text is null, and each entry before it must have non-empty
  // text.
  for (const StringTableEntry* entry = kStringTable; entry->text != nullptr; ++entry) {
    ids.push_back(entry->id);
    EXPECT_STRNE(entry->text, "") << "id " << entry->id;
  }
  EXPECT_EQ(ids, expected);
}

TEST(StringTable, TextsAreExact) {
  struct Case {
    int id;
    const char* text;
  };
  const Case cases[] = {
      {kTextSelectDestination, "Select destination folder"},
      {kTextFileHeaderCorrupt, "The file \"%s\" header is corrupt"},
      {kTextErrorsEncountered,
       "Errors encountered while performing the operation\n"
       "Look at the information window for more details"},
      {kTextDefaultHtml3, "manually.</lI><br><br>"},
      {kTextDefaultHtml5, "created automatically before extraction.</lI></ul>"},
  };
  // The texts are compared byte for byte, including escaped quotes, the embedded newline and the
  // HTML fragments.
  for (const Case& c : cases) EXPECT_STREQ(StringTableText(c.id), c.text) << "id " << c.id;
}

TEST(StringTable, UnknownIdsGiveEmptyText) {
  // Ids in the gaps (122, 134 to 149) and outside the table all return an empty string rather than
  // null.
  for (int id : {0, 99, 122, 134, 149, 156, -1}) EXPECT_STREQ(StringTableText(id), "") << id;
}

}  // namespace
