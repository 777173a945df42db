// Threads inside one statement, and the rules every piece of threaded engine
// code follows. A statement may share its work with helper threads as long as
// what it answers, writes and reports is the same as when its own thread does
// all of it; the rules below are what keeps it so. Code that runs on a helper
// points here instead of restating them. The helpers themselves (the worker
// setting, SideBySide, ForEachPart, AppendInBatches, the fault hook) are the
// run-time library's, rtl/Helpers.h; the pool that cuts a table file's pieces
// ahead in file order (TableFileRows) is rtl/PiecePool.h's.
//
// Who runs what
// - The statement's thread is the one that called TvekSQL::ExecuteSQL. It
//   alone touches the engine (its list of record sets, NameSpace,
//   CurrentRecordSet, ResultCounter, the last error text), the statement's
//   result set while it is built, and the reader of a table file
//   (TableFileReader): every file read happens on it, in the file's order.
// - Helpers are started by the statement's thread and are over before the
//   work that started them returns (SideBySide and AppendInBatches join them;
//   TableFileRows's pool joins its own in its destructor, on every way out).
//   No helper outlives a statement, so nothing a statement holds needs to
//   outlive it for a helper's sake. Helpers start no helpers of their own: the
//   worker setting (WorkerScope below) is the statement thread's, and a
//   helper would see the process's instead.
//
// What a helper may read and write
// - It reads what the statement's thread made before handing the work over
//   and leaves unchanged until the helper is over: the rows of the tables, a
//   piece's bytes, the compiled expressions of its own work.
// - It writes only what was handed to it alone: its part of an output array
//   (ForEachPart's [from, to)), a piece it cuts (TableFileRows), the text of
//   a batch of rows it returns (AppendInBatches), its own PieceWork and what that
//   keeps. Two helpers never write the same object.
// - It never touches, even to read: the engine object or its record sets'
//   lists (NameSpace, the numbered sets), anything a RowResolver of the
//   statement's thread holds, the locale (no setlocale; reading it through
//   strxfrm, strtod and the rtl functions is fine), errno (no call whose
//   failure it must read from errno: files are read and written on the
//   statement's thread), and the C library's static buffers (localeconv,
//   localtime, strtok, strerror: the rtl reads localeconv under a lock;
//   the others are not used on helpers).
// - Evaluating an expression on a helper needs a TvekSQLExpression2 compiled
//   for that helper alone (see WhereMarks and ResultPieces in vekSQL_scan.cpp):
//   an expression keeps its stack and values inside itself.
//
// Locks
// - Data shared between running threads sits under one mutex, the fields it
//   guards grouped right under it with a comment that names it
//   (rtl/PiecePool.h). Everything else is handed over whole: written
//   before the helper starts or is given the work, read after it is joined
//   or has said, under that mutex, that it is done.
//
// How a helper's failure reaches the statement
// - An error a helper meets in the data (a row too long, a condition that is
//   no truth value) travels with its work as a value (a piece's Status, a
//   mark) and is reported by the statement's thread where one thread would
//   have met it: in the file's order, after the rows before it.
// - An exception on a helper is caught there and handed to the statement's
//   thread. Running out of memory (std::bad_alloc) on a helper, or when
//   starting one, never fails a statement by itself: the statement's thread
//   does that part of the work again, and fails only if it runs out of memory
//   there too. (Memory the helpers hold meanwhile is not the statement
//   thread's: under a tight limit the statement's thread can run out where one
//   thread alone would not.) So a part of work handed to a helper must be safe
//   to do again after it failed: it writes only its own outputs, from inputs
//   it leaves as they were.
//
// Testing
// - Threaded paths run on any machine with a fixed number of helpers, also
//   for small inputs: TvekSQL::WorkerThreads and TvekSQL::WorkersAtAnySize,
//   or ORLENDA_WORKERS=4 ORLENDA_WORKERS_ANY_SIZE=1 for a whole test program
//   (scripts/test --tsan runs the engine's tests so under ThreadSanitizer).
// - SetFaultHook makes starting a helper, or the work on one, fail as running
//   out of memory would.
#pragma once

#include "rtl/Helpers.h"

namespace vek {

// The engine's code names the helpers as its own.
using rtl::AnySizeToWorkers;
using rtl::AppendInBatches;
using rtl::BatchText;
using rtl::FaultPoint;
using rtl::ForEachPart;
using rtl::InjectFault;
using rtl::PartsFor;
using rtl::ProcessWorkerSetting;
using rtl::SetFaultHook;
using rtl::SideBySide;
using rtl::SpareProcessors;
using rtl::StartHelpers;
using rtl::Workers;
using rtl::WorkerScope;
using rtl::WorkerSetting;
using rtl::WorkerSettingOf;

}  // namespace vek
