// Next-volume names: both schemes, carries, widths and the self-extractor's own extension.
#include <gtest/gtest.h>

#include <string>

#include "archive/volume_names.h"
#include "core/types.h"

namespace {

struct NameCase {
  const char* name;
  bool oldScheme;
  const char* next;
};

const NameCase kNameCases[] = {
    // old scheme: the number lives in the extension
    {"setup.exe", true, "setup.k00"},
    {"setup.k00", true, "setup.k01"},
    {"setup.k09", true, "setup.k10"},
    {"setup.k99", true, "setup.l00"},
    {"setup.999", true, "setup.A00"},
    {"setup.kub", true, "setup.k00"},
    {"SETUP.SFX", true, "SETUP.k00"},
    {"setup", true, "setup.k00"},
    {"setup.", true, "setup.k00"},
    {"dir.v1\\setup", true, "dir.v1\\setup.k00"},
    {"setup.part1.kub", true, "setup.part1.k00"},
    // new scheme: the last digit group counts
    {"setup.part1.exe", false, "setup.part2.kub"},
    {"setup.part1.kub", false, "setup.part2.kub"},
    {"setup.part9.kub", false, "setup.part10.kub"},
    {"setup.part09.kub", false, "setup.part10.kub"},
    {"setup.part99.kub", false, "setup.part100.kub"},
    {"setup.part007.kub", false, "setup.part008.kub"},
    {"setup.part07.kub", false, "setup.part08.kub"},
    {"dir2\\setup.part3.kub", false, "dir2\\setup.part4.kub"},
    {"9.kub", false, "10.kub"},
    {"setup.kub", false, "tetup.kub"},  // no digit at all: the first character moves on
};

TEST(VolumeNames, NextNameInBothSchemes) {
  for (const NameCase& c : kNameCases) {
    char name[kNameBufferSize] = {};
    std::string(c.name).copy(name, kNameBufferSize - 1);
    DeriveNextVolumeName(name, c.oldScheme);
    EXPECT_STREQ(c.next, name) << c.name << (c.oldScheme ? " (old)" : " (new)");
  }
}

TEST(VolumeNames, ChainsOfNamesCountOnWithoutGaps) {
  char name[kNameBufferSize] = "set.part1.kub";
  for (int i = 2; i <= 120; ++i) DeriveNextVolumeName(name, false);
  EXPECT_STREQ("set.part120.kub", name);
  char old[kNameBufferSize] = "set.kub";
  for (int i = 0; i < 101; ++i) DeriveNextVolumeName(old, true);
  EXPECT_STREQ("set.l00", old);  // k00..k99 are the first hundred
}

TEST(VolumeNames, AFullBufferIsNotOverrun) {
  char name[kNameBufferSize + 8];
  std::string text = std::string(kNameBufferSize - 1 - 10, 'a') + ".part9.kub";
  ASSERT_EQ(static_cast<size_t>(kNameBufferSize - 1), text.size());
  text.copy(name, text.size());
  name[text.size()] = 0;
  for (int i = 0; i < 8; ++i) name[kNameBufferSize + i] = 'X';
  DeriveNextVolumeName(name, false);
  EXPECT_EQ(text, std::string(name));  // no room for another digit: left as it was
  for (int i = 0; i < 8; ++i) EXPECT_EQ('X', name[kNameBufferSize + i]);
}

}  // namespace
