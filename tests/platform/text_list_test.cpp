// The list of strings with optional UTF-16 twins.
#include "platform/text_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One item as ReadAll saw it; hasTwin records whether Next handed back a non-null twin pointer,
// which twin alone cannot show because a missing twin is stored there as empty.
struct Entry {
  std::string text;
  std::u16string twin;  // empty when there is none
  bool hasTwin;
};

// Reads from wherever the list's reading position stands until Next returns false; it never calls
// Restart, so a second call without Restart returns no entries.
std::vector<Entry> ReadAll(TextList& list) {
  std::vector<Entry> entries;
  const char* text;
  const WideChar* twin;
  while (list.Next(&text, &twin))
    entries.push_back({text, twin != nullptr ? twin : u"", twin != nullptr});
  return entries;
}

TEST(TextList, TwinsFollowTheirEntriesAndRestartStartsOver) {
  TextList list;
  // Append returns where the text starts among the stored narrow texts, each taking its length
  // plus a terminator: "a" at 0, "b" at 2, "c" at 4, the null text stored as an empty one at 6 in
  // one byte, so the next at 7; twins shift none of these offsets.
  EXPECT_EQ(list.Append("a"), 0);
  EXPECT_EQ(list.Append("b", u"B"), 2);
  EXPECT_EQ(list.Append("c", u""), 4);  // an empty twin is no twin
  EXPECT_EQ(list.Append(nullptr), 6);
  EXPECT_EQ(list.Append("long name", u"Long \u00D1ame"), 7);
  EXPECT_EQ(list.Count(), 5);

  // The second pass comes after Restart and must see the same five entries, so Restart rewinds
  // reading without touching what is stored.
  for (int pass = 0; pass < 2; pass++) {
    std::vector<Entry> entries = ReadAll(list);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].text, "a");
    EXPECT_FALSE(entries[0].hasTwin);
    EXPECT_EQ(entries[1].text, "b");
    EXPECT_TRUE(entries[1].hasTwin);
    EXPECT_EQ(entries[1].twin, u"B");
    EXPECT_EQ(entries[2].text, "c");
    EXPECT_FALSE(entries[2].hasTwin);
    EXPECT_EQ(entries[3].text, "");
    EXPECT_FALSE(entries[3].hasTwin);
    EXPECT_EQ(entries[4].twin, u"Long \u00D1ame");
    const char* text;
    EXPECT_FALSE(list.Next(&text));  // stays at the end
    list.Restart();
  }
}

TEST(TextList, TwinsStayInStepWhenNotAskedFor) {
  TextList list;
  list.Append("x", u"X");
  list.Append("y");
  list.Append("z", u"Z");
  const char* text;
  // Only the text pointer is asked for, yet the following reads must still pair "y" with no twin
  // and "z" with its own.
  ASSERT_TRUE(list.Next(&text));  // skips the twin of "x" without looking at it
  std::vector<Entry> rest = ReadAll(list);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_FALSE(rest[0].hasTwin);
  EXPECT_EQ(rest[1].twin, u"Z");
}

TEST(TextList, NextCopyFillsBothBuffersAndAlwaysTerminates) {
  TextList list;
  list.Append("first", u"F\u00EFrst");
  list.Append("second");
  list.Append("much too long", u"also much too long");
  char buffer[8];
  WideChar wide[8];
  ASSERT_TRUE(list.NextCopy(buffer, wide, 8));
  EXPECT_STREQ(buffer, "first");
  EXPECT_EQ(std::u16string(wide), u"F\u00EFrst");
  ASSERT_TRUE(list.NextCopy(buffer, wide, 8));
  EXPECT_STREQ(buffer, "second");
  EXPECT_EQ(std::u16string(wide), u"");  // no twin: an empty wide name
  ASSERT_TRUE(list.NextCopy(buffer, wide, 8));
  EXPECT_STREQ(buffer, "much to");
  EXPECT_EQ(std::u16string(wide), u"also mu");
  EXPECT_FALSE(list.NextCopy(buffer, wide, 8));

  list.Restart();
  ASSERT_TRUE(list.NextCopy(buffer, nullptr, 8));  // the wide buffer is optional
  EXPECT_STREQ(buffer, "first");
}

TEST(TextList, ManyEntriesAndClear) {
  TextList list;
  std::vector<int> offsets;
  for (int i = 0; i < 500; i++) {
    std::string text = "mask" + std::to_string(i);
    std::u16string twin(text.begin(), text.end());
    // Every third entry gets a twin and the rest none, so entries with and without twins are mixed
    // over all 500.
    offsets.push_back(list.Append(text.c_str(), i % 3 == 0 ? twin.c_str() : nullptr));
  }
  for (size_t i = 1; i < offsets.size(); i++) ASSERT_LT(offsets[i - 1], offsets[i]);
  std::vector<Entry> entries = ReadAll(list);
  ASSERT_EQ(entries.size(), 500u);
  for (int i = 0; i < 500; i++) {
    std::string text = "mask" + std::to_string(i);
    ASSERT_EQ(entries[static_cast<size_t>(i)].text, text);
    ASSERT_EQ(entries[static_cast<size_t>(i)].hasTwin, i % 3 == 0) << i;
    if (i % 3 == 0) ASSERT_EQ(entries[static_cast<size_t>(i)].twin, std::u16string(text.begin(), text.end()));
  }

  // After Clear the count and the reading both start over, and the new twin pairs with the new
  // entry, not with anything left from before.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  const char* text;
  EXPECT_FALSE(list.Next(&text));
  list.Append("again", u"AGAIN");
  entries = ReadAll(list);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].twin, u"AGAIN");
}

}  // namespace
