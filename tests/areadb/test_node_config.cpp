/*
 * Exercises LoadNodeConfig on small control files and checks the main address, the mail directory
 * and the node entries it leaves in an AreaDatabase. LoadCtl writes the text to a scratch
 * directory, loads it into a fresh database and copies the node entries into plain strings, so
 * that a test can compare the whole list at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areadb/node_config.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::ScratchDir;

struct Loaded {
  TableStatus status;
  AreaDatabase db;
  std::vector<std::string> nodes;
};

std::unique_ptr<Loaded> LoadCtl(const std::string& contents) {
  ScratchDir dir;
  dir.Write("Kelmo.Ctl", contents);
  auto l = std::make_unique<Loaded>();
  l->status = LoadNodeConfig(dir.File("Kelmo.Ctl"), l->db);
  // A null list leaves nodes empty. The list counts from 1.
  if (l->db.node_list) {
    for (int i = 1; i <= l->db.node_list->Count(); ++i) {
      l->nodes.emplace_back(l->db.node_list->TextAt(i));
    }
  }
  return l;
}

TEST(NodeConfig, NodeEntriesAreCompletedAndCutToTheirPassword) {
  // Missing parts come from the main address: with 9:999/1 a bare 12 becomes 9:999/12.0 and
  // 998/7.3 becomes 9:998/7.3. A NODE without an address gives no entry, while one without a
  // password keeps the blank behind its address.
  const auto l = LoadCtl(
      "; Kelmo.Ctl of a small node\n"
      "Address 9:999/1.0\n"
      "MAIL_OUT /var/spool/fido/netmail\n"
      "node 9:999/12 SeCrEt  -flags  more\n"
      "NODE\t12\tpw2\n"
      "Node 998/7.3 pw3\n"
      "NODE 9:999/13\n"
      "NODE\n"
      "NODE 2:5020/1@fidonet pw5 ; comment\n"
      "== NODE 1:1/1 hidden\n"
      "LogFile kelmo.log\n");
  ASSERT_TRUE(l->status.ok) << l->status.message.view();
  EXPECT_EQ(l->db.main_address, (FtnAddress{9, 999, 1, 0}));
  EXPECT_EQ(l->db.mail_out_dir, "/var/spool/fido/netmail");
  EXPECT_EQ(l->nodes, (std::vector<std::string>{"9:999/12.0 SeCrEt", "9:999/12.0 pw2",
                                                "9:998/7.3 pw3", "9:999/13.0 ", "2:5020/1.0 pw5"}));
}

TEST(NodeConfig, LastAddressAndMailOutCount) {
  const auto l = LoadCtl(
      "ADDRESS 1:1/1\nMAIL_OUT /a\nADDRESS 2:5020/1024.0 ; second one counts\n"
      "MAIL_OUT\t/b\n");
  ASSERT_TRUE(l->status.ok);
  EXPECT_EQ(l->db.main_address, (FtnAddress{2, 5020, 1024, 0}));
  EXPECT_EQ(l->db.mail_out_dir, "/b");
}

TEST(NodeConfig, MissingOrIncompleteMainAddress) {
  // The texts fail for different reasons: no ADDRESS line, no zone, no node number, two addresses,
  // no value, a keyword not at the start of its line, and a value that is all comment.
  for (const char* ctl :
       {"NODE 1:1/1 pw\n", "ADDRESS 999/12\n", "ADDRESS 9:999/\n", "ADDRESS 9:999/1 9:999/2\n",
        "ADDRESS\n", "=ADDRESS 9:999/1\n", "ADDRESS ; 9:999/1\n"}) {
    SCOPED_TRACE(ctl);
    const auto l = LoadCtl(ctl);
    EXPECT_FALSE(l->status.ok);
    EXPECT_EQ(l->status.message.view(), "Main address missing");
  }
  const auto l = LoadCtl("MAIL_OUT /x\nADDRESS 9:999/1 ; the main one\n");
  EXPECT_TRUE(l->status.ok);
  EXPECT_EQ(l->db.main_address, (FtnAddress{9, 999, 1, 0}));
}

TEST(NodeConfig, NoMailOutLeavesItEmptyAndLineEndsDoNotMatter) {
  for (const char* end : {"\n", "\r\n", "\r"}) {
    const std::string e(end);
    const auto l = LoadCtl("ADDRESS 9:999/1" + e + "NODE 5 pw" + e);
    ASSERT_TRUE(l->status.ok);
    EXPECT_TRUE(l->db.mail_out_dir.empty());
    EXPECT_EQ(l->nodes, std::vector<std::string>{"9:999/5.0 pw"});
  }
}

TEST(NodeConfig, LinesAreCutAt255) {
  // The password stands beyond column 255 and is lost with the rest of the line.
  const auto l = LoadCtl("ADDRESS 9:999/1\nNODE 7" + std::string(260, ' ') + "x pw\n");
  ASSERT_TRUE(l->status.ok);
  EXPECT_EQ(l->nodes, std::vector<std::string>{"9:999/7.0 "});
}

TEST(NodeConfig, MissingFile) {
  AreaDatabase db;
  const TableStatus s = LoadNodeConfig("/nonexistent/Kelmo.Ctl", db);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.message.view(), "Can't open Kelmo.Ctl");
}

}  // namespace
}  // namespace kelmo
