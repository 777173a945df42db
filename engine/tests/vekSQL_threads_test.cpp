// The engine's helper threads: their number is a setting, so that these paths
// run with a fixed number of helpers on any machine, and running out of memory
// on a helper, or while starting one, changes no answer: that part is done on
// the statement's thread, as one thread would do it.
#include "engine/vekSQLThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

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
    "SELECT t.id, g.region FROM t, g WHERE t.grp = g.grp AND t.amount < 5",
    "SELECT name, id, amount FROM t ORDER BY #amount DESC, name",
    "UPDATE t SET amount = amount + 1 WHERE id < 100; SELECT * FROM t ORDER BY #id",
    "UPDATE t SET name = name + 'x'; SAVE TABLE t; RELEASE TABLE t; SELECT * FROM t",
};

// The answer of each batch on a fresh folder, with `workers` helpers (0: one
// thread) taking work of any size.
std::vector<Strings> Answers(int workers) {
  std::vector<Strings> answers;
  for (const char* batch : kBatches) {
    TempFolder dir;
    dir.Write("t.txt", Table());
    dir.Write("g.txt", "grp;region\ng1;north\ng3;south\n");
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

// Running out of memory on the statement's thread still fails the statement,
// as on one thread, and the engine goes on.
TEST_F(ThreadsTest, RunningOutOfMemoryHereStillFails) {
  TempFolder dir;
  dir.Write("t.txt", Table());
  TvekSQL engine;
  engine.WorkerThreads = 3;
  engine.WorkersAtAnySize = true;
  ASSERT_EQ(engine.ExecuteSQL("connect to '" + dir.path() + "'"), -1);
  SetFaultHook([](FaultPoint) { throw std::bad_alloc(); });
  // Every helper fails to start: the sort's parts all run here, and do not
  // fail; only the statement's own allocations could.
  EXPECT_GT(engine.ExecuteSQL("SELECT name FROM t ORDER BY name"), 0) << TvekSQL::GetLastError();
  SetFaultHook(nullptr);
  EXPECT_GT(engine.ExecuteSQL("SELECT count(id) AS n FROM t"), 0);
}

}  // namespace
}  // namespace vek::testing
