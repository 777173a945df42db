// The engine's helper threads: their number is a setting, so that these paths
// run with a fixed number of helpers on any machine, and running out of memory
// on a helper, or while starting one, changes no answer: that part is done on
// the statement's thread, as one thread would do it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/vekSQLThreads.h"
#include "testing/engine_test_util.h"

namespace vek::testing {
namespace {

using Strings = std::vector<std::string>;

// A few thousand rows: several pieces and parts once work of any size goes
// to the helpers.
std::string Table() {
  std::string text = "id;grp;name;amount\n";
  for (int i = 1; i <= 3000; ++i) {
    text += std::to_string(i) + ";g" + std::to_string(i % 7) + ";name" +
            std::to_string(i * 7919 % 3001) + ";" + std::to_string(i % 100) + "\n";
  }
  return text;
}

// Every threaded path: a scan with its WHERE and its result rows on the
// workers, grouping, a join, sorting, loading a table whole and writing it.
const char* const kBatches[] = {
    "SELECT id, name FROM t WHERE amount > 50 AND grp = 'g3'",
    "SELECT grp, count(id) AS n, sum(amount) AS s, max(name) AS m FROM t GROUP BY grp",
    "SELECT grp, avg(amount) AS a, stddev(id) AS d FROM t WHERE id > 10 GROUP BY grp",
    "SELECT t.id, g.region FROM t, g WHERE t.grp = g.grp AND t.amount < 5",
    "SELECT name, id, amount FROM t ORDER BY #amount DESC, name",
    "UPDATE t SET amount = amount + 1 WHERE id < 100; SELECT * FROM t ORDER BY #id",
    "UPDATE t SET name = name + 'x'; SAVE TABLE t; RELEASE TABLE t; SELECT * FROM t",
};

// Cells whose running averages drift (1, 1, 2, 0 averages to
// "0.999999999999997"), negatives, sums that cancel past their exact path,
// texts of other forms, no numbers and empty cells, over groups whose rows
// are spread over every piece; one group ("g6") starts late in the file.
std::string AggregatesTable() {
  const char* const values[] = {
      "1",   "1",   "2", "0", "-3.5", "abc", "", "0.1", "99999999999999.9", "-99999999999999.8",
      "1e3", "7.25"};
  std::string text = "id;grp;v;w\n";
  for (int i = 1; i <= 3000; ++i) {
    const int group = i < 2000 ? i % 6 : i % 7;
    text += std::to_string(i) + ";g" + std::to_string(group) + ";" + values[i % 12] + ";" +
            values[i * 7 % 11] + "\n";
  }
  return text;
}

// Aggregates folded on the helpers' pieces, grouped and not, with a WHERE
// and in a join.
const char* const kAggregateBatches[] = {
    "SELECT grp, count(v) AS n, sum(v) AS s, avg(v) AS a, stddev(v) AS d, max(v) AS hi, "
    "min(v) AS lo FROM t GROUP BY grp",
    "SELECT avg(v) AS a, stddev(w) AS d, sum(w) AS s, count(id) AS n FROM t",
    "SELECT grp, avg(w) AS a, stddev(v) AS d FROM t WHERE id > 100 AND grp <> 'g3' GROUP BY grp",
    "SELECT avg(v) AS a FROM t WHERE id >= 12 AND id <= 15",
    "SELECT id, avg(v) AS a, sum(w) AS s FROM t WHERE id < 400 GROUP BY id",
    "SELECT g.region, avg(t.v) AS a, stddev(t.w) AS d, count(t.id) AS n FROM t, g "
    "WHERE t.grp = g.grp GROUP BY g.region",
};

// The answer of each batch on a fresh folder holding `table` as t, with
// `workers` helpers (0: one thread) taking work of any size.
template <std::size_t N>
std::vector<Strings> Answers(int workers, const char* const (&batches)[N],
                             const std::string& table) {
  std::vector<Strings> answers;
  for (const char* batch : batches) {
    TempFolder dir;
    dir.Write("t.txt", table);
    dir.Write("g.txt", "grp;region\ng1;north\ng3;south\ng4;south\n");
    TvekSQL engine;
    engine.WorkerThreads = workers;
    engine.WorkersAtAnySize = true;
    EXPECT_EQ(engine.ExecuteSQL("connect to '" + dir.path() + "'"), -1);
    const int n = engine.ExecuteSQL(batch);
    Strings answer = {TvekSQL::GetLastError()};
    if (n > 0) {
      const Strings rows = Rows(*engine.GetRecordSet(n));
      answer.insert(answer.end(), rows.begin(), rows.end());
    }
    answer.push_back(dir.Read("t.txt"));
    answers.push_back(std::move(answer));
  }
  return answers;
}

std::vector<Strings> Answers(int workers) { return Answers(workers, kBatches, Table()); }

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { one_thread_ = Answers(0); }
  void TearDown() override { SetFaultHook(nullptr); }

  // Checks the answers with helpers against those of one thread.
  void ExpectOneThreadsAnswers(int workers) {
    const std::vector<Strings> answers = Answers(workers);
    ASSERT_EQ(answers.size(), one_thread_.size());
    for (std::size_t b = 0; b < answers.size(); ++b) {
      SCOPED_TRACE(kBatches[b]);
      EXPECT_EQ(answers[b].front(), "OK");
      EXPECT_EQ(answers[b], one_thread_[b]);
    }
  }

  std::vector<Strings> one_thread_;
};

TEST_F(ThreadsTest, TheEngineSettingFixesTheHelpersStarted) {
  std::atomic<int> started{0};
  SetFaultHook([&](FaultPoint point) {
    if (point == FaultPoint::kStartHelper) ++started;
  });
  ExpectOneThreadsAnswers(3);
  EXPECT_GT(started.load(), 0);
  started = 0;
  Answers(0);
  EXPECT_EQ(started.load(), 0);
}

TEST_F(ThreadsTest, NoMemoryToStartAHelperLeavesItsWorkHere) {
  // The first helper of each kind starts; later ones find no memory.
  std::atomic<int> started{0};
  SetFaultHook([&](FaultPoint point) {
    if (point == FaultPoint::kStartHelper && ++started % 3 != 1) throw std::bad_alloc();
  });
  ExpectOneThreadsAnswers(3);
}

TEST_F(ThreadsTest, HelpersThatRunOutOfMemoryChangeNoAnswer) {
  for (int every : {1, 2}) {
    SCOPED_TRACE("every " + std::to_string(every) + " part fails");
    std::atomic<int> parts{0};
    SetFaultHook([&](FaultPoint point) {
      if (point == FaultPoint::kOnHelper && ++parts % every == 0) throw std::bad_alloc();
    });
    ExpectOneThreadsAnswers(3);
    EXPECT_GT(parts.load(), 0);
  }
}

TEST_F(ThreadsTest, AggregatesOnHelpersGiveOneThreadsTexts) {
  const std::vector<Strings> one_thread = Answers(0, kAggregateBatches, AggregatesTable());
  for (int workers : {1, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " helpers");
    const std::vector<Strings> answers = Answers(workers, kAggregateBatches, AggregatesTable());
    for (std::size_t b = 0; b < answers.size(); ++b) {
      SCOPED_TRACE(kAggregateBatches[b]);
      EXPECT_EQ(answers[b].front(), "OK");
      EXPECT_EQ(answers[b], one_thread[b]);
    }
  }
  // The drifting average, as one thread folds it.
  EXPECT_EQ(Strings(one_thread[3].begin(), one_thread[3].begin() + 3),
            (Strings{"OK", "a", "0.999999999999997"}));
}

// Aggregates whose running values overflow or would cancel, over a group whose
// rows lie in different pieces of the file (filler rows of another group
// between them): the answer is the right one, and the same with any number of
// helpers.
TEST(ThreadsAggregateTest, OverflowAndCancellationGiveTheSameRightTextWithAnyHelpers) {
  struct Case {
    const char* name;
    const char* aggregate;
    Strings values;
    const char* expected;
  };
  const Case cases[] = {
      {"sum_overflow", "sum", {"1e308", "1e308", "5"}, "INF"},
      {"sum_negative_overflow", "sum", {"-1e308", "-1e308", "5"}, "-INF"},
      {"avg_overflow", "avg", {"1e308", "1e308", "5"}, "INF"},
      {"ordinary_sum", "sum", {"0.1", "0.2", "-0.05"}, "0.25"},
      {"ordinary_avg", "avg", {"1", "1", "2", "0"}, "0.999999999999997"},
      {"stddev_close_together",
       "stddev",
       {"100000001", "100000002", "100000003"},
       "0.816496580927726"},
      {"stddev_equal_huge_values", "stddev", {"1e200", "1e200", "1e200"}, "0"},
      {"stddev_huge_values_of_both_signs", "stddev", {"1e200", "-1e200"}, "1E200"},
      {"stddev_two_prices", "stddev", {"202.31", "210.10"}, "3.895"},
      {"ordinary_stddev", "stddev", {"2", "4", "4", "4", "5", "5", "7", "9"}, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string table = "g;v\n";
    for (const std::string& v : c.values) {
      table += "x;" + v + "\n";
      for (int i = 0; i < 1200; ++i) table += "f;1\n";
    }
    const std::string sql = std::string("SELECT g, ") + c.aggregate + "(v) AS r FROM t GROUP BY g";
    const char* const batch[] = {sql.c_str()};
    const std::vector<Strings> one_thread = Answers(0, batch, table);
    EXPECT_EQ(Strings(one_thread[0].begin(), one_thread[0].begin() + 3),
              (Strings{"OK", "g|r", std::string("x|") + c.expected}));
    for (int workers : {1, 3}) {
      SCOPED_TRACE(std::to_string(workers) + " helpers");
      EXPECT_EQ(Answers(workers, batch, table), one_thread);
    }
  }
}

// No memory to start any helper: every part of every statement runs on the
// statement's thread and gives one thread's answers. (Running out of memory
// on the statement's own thread fails the statement: vekSQL_memory_test.)
TEST_F(ThreadsTest, WithNoHelperToBeHadAllWorkIsDoneHere) {
  std::atomic<int> refused{0};
  SetFaultHook([&](FaultPoint point) {
    if (point == FaultPoint::kStartHelper) ++refused;
    throw std::bad_alloc();
  });
  ExpectOneThreadsAnswers(3);
  EXPECT_GT(refused.load(), 0);
}

// ORLENDA_WORKERS is a count from 0 to 64; anything else is ignored, and
// the warning says so and what is used instead.
TEST(WorkerSettingTest, TheEnvironmentGivesTheSettingOrAWarning) {
  const struct {
    const char* workers;
    const char* any_size;
    int threads;
    bool any;
  } taken[] = {
      {nullptr, nullptr, -1, false},
      {"0", "1", 0, true},
      {"64", "0", 64, false},
      {"3", "yes", 3, false},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(c.workers == nullptr ? "unset" : c.workers);
    std::string warning = "left over";
    const WorkerSetting setting = WorkerSettingOf(c.workers, c.any_size, warning);
    EXPECT_EQ(setting.threads, c.threads);
    EXPECT_EQ(setting.any_size, c.any);
    EXPECT_EQ(warning, "");
  }
  const std::string used = std::to_string(SpareProcessors());
  for (const char* ignored : {"-1", "999", "65", "abc", "", "4x", " 4", "2.5"}) {
    SCOPED_TRACE(ignored);
    std::string warning;
    const WorkerSetting setting = WorkerSettingOf(ignored, "1", warning);
    EXPECT_EQ(setting.threads, -1);
    EXPECT_TRUE(setting.any_size);
    EXPECT_EQ(warning.rfind("ORLENDA_WORKERS=" + std::string(ignored) +
                                " is ignored (a count from 0 to 64 is expected): " + used +
                                " helper thread",
                            0),
              0u)
        << warning;
  }
}

// The process reads its setting once, and says once that a count is ignored,
// however often the setting is asked for. Run in a process of its own, whose
// setting nothing has read yet.
TEST(WorkerSettingDeathTest, AnIgnoredCountIsToldOnceOnStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("ORLENDA_WORKERS", "abc", 1);
        ProcessWorkerSetting();
        const int workers = Workers();
        ProcessWorkerSetting();
        std::exit(workers == SpareProcessors() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "^ORLENDA_WORKERS=abc is ignored \\(a count from 0 to 64 is expected\\): [0-9]+ helper "
      "threads? (is|are) used, one per further processor up to 7\n$");
}

}  // namespace
}  // namespace vek::testing
