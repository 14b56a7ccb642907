// The options table of the operator's guide, from which lockbridge-options(5)
// is made, names every key lockbridge reads with the default its reader
// falls back to, and nothing else: a key added to the code without a row, a
// row left behind, or a default changed on one side fails here.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "base/OptionCheck.h"
#include "tests/support/OptionsTable.h"

TEST(OptionsTable, TheGuideNamesEveryKeyWithTheDefaultOfTheCode) {
  const std::vector<TOptionsTableRow> rows = ReadOptionsTable();
  ASSERT_FALSE(rows.empty()) << "no options table in docs/operators-guide.md";

  std::map<std::pair<std::string, std::string>, std::string> documented;
  for (const TOptionsTableRow& row : rows) {
    ASSERT_FALSE(row.Key.empty()) << "not five cells: " << row.Section;
    EXPECT_FALSE(row.Range.empty()) << row.Key;
    EXPECT_FALSE(row.Meaning.empty()) << row.Key;
    EXPECT_TRUE(documented.emplace(std::make_pair(row.Section, row.Key),
                                   DefaultValueOf(row)).second)
        << "a second row for " << row.Section << " " << row.Key;
  }

  for (const TKnownOption& option : KnownOptions()) {
    SCOPED_TRACE(option.Section + " " + option.Key);
    const auto found = documented.find({option.Section, option.Key});
    ASSERT_TRUE(found != documented.end()) << "no row in the guide's table";
    EXPECT_EQ(found->second, option.Default);
    documented.erase(found);
  }
  // What is left is read by another program: lockbridge-fias's [Fias].
  for (const auto& [key, value] : documented)
    EXPECT_EQ(key.first, "Fias") << key.second << " is read by nothing";
}
