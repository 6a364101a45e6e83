#include "domain/notes/notes.h"

#include <gtest/gtest.h>

#include "l10n/lang.h"

namespace dravo::notes {
namespace {

TEST(NotesTest, NamesAndNoteFiles) {
  l10n::Set("en");
  EXPECT_TRUE(ValidateName("Plan"));
  EXPECT_TRUE(ValidateName(std::string(128, 'a')));
  EXPECT_TRUE(ValidateName(" " + std::string(128, 'a') + " "));  // counted after trimming
  std::string cyrillic;
  for (int i = 0; i < 128; ++i) cyrillic += "я";  // 256 bytes, 128 characters
  EXPECT_TRUE(ValidateName(cyrillic));
  EXPECT_TRUE(ValidateName(cyrillic + "я").error().Is(kNameLong));
  EXPECT_TRUE(ValidateName(std::string(129, 'a')).error().Is(kNameLong));
  EXPECT_TRUE(ValidateName("").error().Is(kNameEmpty));
  EXPECT_TRUE(ValidateName(" \t\u00a0 ").error().Is(kNameEmpty));
  EXPECT_EQ(kNameEmpty.Message(), "no name");

  for (const char* yes : {"a.md", "A.MD", "x.Md", ".hidden.md", "Заказы.md"}) {
    EXPECT_TRUE(IsNoteFile(yes)) << yes;
  }
  for (const char* no : {".md", "md", "a.txt", "a.mdx", "a.md.bak", ""}) {
    EXPECT_FALSE(IsNoteFile(no)) << no;
  }
  EXPECT_EQ(NoteName("Plan 2.md"), "Plan 2");
  EXPECT_EQ(NoteName("UPPER.MD"), "UPPER");
}

}  // namespace
}  // namespace dravo::notes
