// Shared helpers for the tests of the batch reports and updates: areas and a table to hold them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "areadb/database.h"
#include "support/test_support.h"

namespace kelmo::test {

struct AreaSpec {
  const char* name;
  const char* comment = "";
  const char* aka = "";
  std::initializer_list<const char*> uplinks = {};
  std::initializer_list<const char*> downlinks = {};
};

inline std::unique_ptr<AreaRecord> MakeArea(const AreaSpec& spec) {
  AreaFields f;
  f.path = "/fido/files";
  f.comment = spec.comment;
  f.aka = spec.aka;
  int i = 0;
  for (const char* u : spec.uplinks) f.uplinks[i++] = u;
  i = 0;
  for (const char* d : spec.downlinks) f.downlinks[i++] = d;
  return AreaRecord::Create(spec.name, f, nullptr);
}

// Runs every test in a scratch directory with a fresh table.
class AreaTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    TheAreaDatabase().area_table = Collection::Create(200, 200);
    TheAreaDatabase().table_modified = false;
  }
  void TearDown() override {
    TheAreaDatabase().area_table.reset();
    TheAreaDatabase().command_text.clear();
    EXPECT_EQ(::chdir(old_cwd_.c_str()), 0);
  }
  void Add(const AreaSpec& spec) {
    ASSERT_TRUE(TheAreaDatabase().area_table->Append(MakeArea(spec).release()));
  }

  ScratchDir dir_;

 private:
  std::string old_cwd_;
};

}  // namespace kelmo::test
