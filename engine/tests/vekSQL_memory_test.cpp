// The engine under memory pressure: every allocation of a statement is made to
// fail in turn, and the statement must fail with "Out of memory" and leave the
// engine usable; and how much memory deeply nested sub-selects take. This test
// program replaces operator new to count and to fail allocations
// (allocation_counter.h).
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "file_test_util.h"
#include "testing/collation.h"
#include "testing/engine_test_util.h"

namespace vek::testing {
namespace {

using Lines = std::vector<std::string>;

// Runs `sql` with its n-th allocation failing. `finished` tells that the
// statement made fewer than n allocations, so none failed.
int RunFailingAllocation(TvekSQL& engine, const std::string& sql, long n, bool& finished) {
  int result = 0;
  fail_countdown = n;
  try {
    result = engine.ExecuteSQL(sql);
  } catch (...) {
    fail_countdown = 0;
    ADD_FAILURE() << "an exception left ExecuteSQL at allocation " << n;
  }
  finished = fail_countdown > 0;
  fail_countdown = 0;
  return result;
}

class MemoryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dir_.Write("users.txt",
               "userid;name;productid\n"
               "1;Ann;10\n"
               "2;bob;9\n"
               "3;Cid;100\n"
               "4;Dee;9\n");
    dir_.Write("products.txt",
               "productid;productname\n"
               "9;Icon set\n"
               "10;Pencil\n"
               "100;Icon font\n");
  }
};

// Reading the files, a sub-select, a join, grouping, HAVING and ordering: the
// statement is run once for every allocation it makes, that allocation failing.
TEST_F(MemoryTest, EachFailedAllocationFailsTheStatementAndTheEngineGoesOn) {
  const std::string sql =
      "select p.productname as product, count(u.userid) as n, max(u.name) as last "
      "from users u, products p where u.productid = p.productid and u.userid in "
      "(select userid from users where name like '%') group by product having n > 0 "
      "order by product desc";
  const Lines expected = {"product|n|last", "Pencil|1|Ann", "Icon set|2|bob", "Icon font|1|Cid"};
  bool finished = false;
  for (long n = 1; !finished && n < 100000; ++n) {
    TvekSQL engine;
    ASSERT_EQ(engine.ExecuteSQL("connect to '" + dir_.path() + "'"), -1);
    const int result = RunFailingAllocation(engine, sql, n, finished);
    ASSERT_FALSE(HasFailure());
    if (result > 0) {
      // Done without the allocation that failed (a sort goes on without its
      // extra buffer), or with all it asked for.
      ASSERT_EQ(Rows(*engine.GetRecordSet(result)), expected) << "allocation " << n;
      continue;
    }
    ASSERT_EQ(TvekSQL::GetLastError(), "Out of memory") << "allocation " << n;
    // The same engine answers the statement once memory is there again.
    const int again = engine.ExecuteSQL(sql);
    ASSERT_GT(again, 0) << "allocation " << n << ": " << TvekSQL::GetLastError();
    ASSERT_EQ(Rows(*engine.GetRecordSet(again)), expected) << "allocation " << n;
  }
  EXPECT_TRUE(finished);
}

// An ORDER BY sorted in parts by helpers under a language locale, where
// comparing two cells of 256 bytes and more copies them: an allocation that
// fails inside a helper's sort has that part done again, and the answer is the
// one without a failure, every row once, or "Out of memory".
TEST_F(MemoryTest, ASortPartDoneAgainAfterAFailedAllocationKeepsEveryRow) {
  rtl::testing::ScopedCollation collation("en_US.UTF-8");
  ASSERT_TRUE(collation.ok()) << "en_US.UTF-8 is missing: scripts/install-deps makes it";
  // Names alike but for the case of a few letters at their end: equal first
  // collation levels, so the sort compares the whole cells.
  std::string text = "id;name\n";
  for (int i = 0; i < 24; ++i) {
    std::string name(300, 'a');
    for (int b = 0; b < 6; ++b) {
      if (((i * 37) >> b) & 1) name[292 + b] = 'A';
    }
    text += std::to_string(i) + ";" + name + "\n";
  }
  dir_.Write("long.txt", text);
  const std::string sql = "select id, name from long order by name";
  auto connected = [&](TvekSQL& engine) {
    engine.WorkerThreads = 4;
    engine.WorkersAtAnySize = true;
    return engine.ExecuteSQL("connect to '" + dir_.path() + "'") == -1;
  };
  Lines expected;
  {
    TvekSQL engine;
    ASSERT_TRUE(connected(engine));
    const int n = engine.ExecuteSQL(sql);
    ASSERT_GT(n, 0) << TvekSQL::GetLastError();
    expected = Rows(*engine.GetRecordSet(n));
  }
  bool finished = false;
  for (long n = 1; !finished && n < 100000; ++n) {
    TvekSQL engine;
    ASSERT_TRUE(connected(engine));
    const int result = RunFailingAllocation(engine, sql, n, finished);
    ASSERT_FALSE(HasFailure());
    if (result > 0) {
      ASSERT_EQ(Rows(*engine.GetRecordSet(result)), expected) << "allocation " << n;
    } else {
      ASSERT_EQ(TvekSQL::GetLastError(), "Out of memory") << "allocation " << n;
    }
  }
  EXPECT_TRUE(finished);
}

// Statements that change a table and write it: a failed allocation anywhere
// fails the batch with "Out of memory", and the file is the old one or the new
// one, whole.
TEST_F(MemoryTest, EachFailedAllocationInAChangeLeavesTheFileWhole) {
  const std::string sql =
      "insert into users (userid, name, productid) values ('5', 'Eve', '10'); "
      "update users set name = upper(name) where userid > 3; "
      "delete from users where userid in (select userid from users where name = 'Ann'); "
      "alter table users add column note 'n'; commit";
  const std::string old_file = dir_.Read("users.txt");
  const std::string new_file =
      "userid;name;productid;note\n2;bob;9;n\n3;Cid;100;n\n4;DEE;9;n\n5;EVE;10;n\n";
  bool finished = false;
  for (long n = 1; !finished && n < 100000; ++n) {
    dir_.Write("users.txt", old_file);
    TvekSQL engine;
    ASSERT_EQ(engine.ExecuteSQL("connect to '" + dir_.path() + "'"), -1);
    const int result = RunFailingAllocation(engine, sql, n, finished);
    ASSERT_FALSE(HasFailure());
    const std::string file = dir_.Read("users.txt");
    if (result == -1) {
      ASSERT_EQ(file, new_file) << "allocation " << n;
      continue;
    }
    ASSERT_EQ(result, 0) << "allocation " << n;
    ASSERT_EQ(TvekSQL::GetLastError(), "Out of memory") << "allocation " << n;
    ASSERT_TRUE(file == old_file || file == new_file) << "allocation " << n << ": " << file;
    ASSERT_EQ(FileNames(dir_.path()), (Lines{"products.txt", "users.txt"})) << "allocation " << n;
  }
  EXPECT_TRUE(finished);
}

// Thousands of levels of "in (select ...)" are refused, and reading them takes
// a few times the statement's size: no level holds a copy of its own text, as
// they once did, with memory growing with the square of the depth.
TEST_F(MemoryTest, NestedSubSelectsTakeMemoryInProportionToTheStatement) {
  std::string sql = "select name from users where userid in (";
  const int levels = 20000;
  for (int i = 1; i < levels; ++i) sql += "select userid from users where userid in (";
  sql += "select userid from users";
  sql.append(levels, ')');

  const std::size_t before = live_bytes;
  peak_bytes = live_bytes.load();
  EXPECT_EQ(engine_.ExecuteSQL(sql), 0);
  EXPECT_EQ(TvekSQL::GetLastError(), "Sub-select nested too deeply");
  EXPECT_LT(peak_bytes - before, 8 * sql.size());
}

}  // namespace
}  // namespace vek::testing
