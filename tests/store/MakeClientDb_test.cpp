// make-client-db, the tool that makes Client.db from the schema file: the
// tables once, never over a file that is there, nothing left of a failure.
#include <cstdlib>
#include <filesystem>

#include "tests/support/DoorlockTestSupport.h"

namespace {

using TRows = std::vector<std::vector<std::string>>;

// The tool that makes Client.db beside the programs.
class MakeClientDbTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(Tool))
      GTEST_SKIP() << "make-client-db is not built";
  }
  int Run(const std::string& schema, const std::string& db) {
    return std::system((Tool + " '" + schema + "' '" + db + "' 2>/dev/null")
                           .c_str());
  }
  const std::string Tool = std::string(LOCKBRIDGE_BUILD_DIR) +
                           "/tools/make-client-db";
  const std::string Schema =
      std::string(LOCKBRIDGE_SOURCE_DIR) + "/store/Client.sql";
  TTempDir Dir;
};

TEST_F(MakeClientDbTool, MakesTheTablesOnceAndNeverReplacesAFile) {
  const std::string db = Dir.File("Client.db");
  ASSERT_EQ(Run(Schema, db), 0);
  EXPECT_EQ(QueryRows(db, "select name from sqlite_master where type='table' "
                          "order by name"),
            (TRows{{"T_IssueCardRecord"}, {"T_Room"}}));
  WriteWholeFile(db, "records");
  EXPECT_EQ(Run(Schema, db), 0);
  EXPECT_EQ(ReadWholeFile(db), "records");
}

TEST_F(MakeClientDbTool, BadSchemaLeavesNoFileBehind) {
  WriteWholeFile(Dir.File("bad.sql"), "create tabel nonsense;");
  EXPECT_NE(Run(Dir.File("bad.sql"), Dir.File("Client.db")), 0);
  EXPECT_NE(Run(Dir.File("none.sql"), Dir.File("Client.db")), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Dir()),
                          std::filesystem::directory_iterator()),
            1);  // bad.sql alone
}

}  // namespace
