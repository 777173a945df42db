// Reading a table file a piece at a time: the file is read in pieces of whole
// lines, and each piece is cut into rows as it comes (on worker threads ahead
// of the reader when the file is large), so the whole file never sits in
// memory. Loading a table and a SELECT that reads its table once from start
// to end both read through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/vekSQLRecords.h"
#include "engine/vekSQLStatus.h"
#include "rtl/FileAccess.h"
#include "rtl/PiecePool.h"
#include "rtl/ThreadSafety.h"

namespace vek {

// The file's bytes, a piece of whole lines at a time.
class TableFileReader {
 public:
  // Opens the file; `missing` tells a file that is not there (no error then).
  // A folder, a named pipe or a device is refused before a byte is read.
  Status Open(const std::string& file_name, std::size_t piece_bytes, bool& missing);
  // Reads a file opened before, from its start: the file it was when opened,
  // even if its name has been given to another file or removed since.
  Status Reopen(std::shared_ptr<rtl::FileReader> file, const std::string& file_name,
                std::size_t piece_bytes);
  // The next piece: whole lines (the last line of the file may lack its line
  // end), empty only at the end of the file. An error leaves the reader at
  // its end. At the end, the bytes read must be the file as opened: a file
  // truncated, grown or rewritten in place meanwhile fails with "Could not
  // read file <path>: changed since it was read" (its rows would be a mix of
  // two files, or some of them missing).
  Status NextPiece(std::string& piece);
  bool AtEnd() const { return done_; }

  // The file's size when it was opened.
  std::size_t FileSize() const { return file_->Size(); }
  const std::string& FileName() const { return file_name_; }
  // The open file, to be read again later through Reopen.
  const std::shared_ptr<rtl::FileReader>& File() const { return file_; }

 private:
  void Start(std::size_t piece_bytes);

  std::shared_ptr<rtl::FileReader> file_ = std::make_shared<rtl::FileReader>();
  std::string file_name_;
  std::vector<char> buffer_;
  std::size_t filled_ = 0;
  std::uint64_t offset_ = 0;
  int pieces_read_ = 0;
  bool at_end_ = false;
  bool done_ = false;
};

// For tests: called on the reading thread after each piece a TableFileReader
// has read, with the file's name and the pieces read so far, so that a test
// can change the file between two pieces. Set only while no statement runs;
// empty (the default) calls nothing.
using PieceReadHook = std::function<void(const std::string& file_name, int pieces_read)>;
void SetPieceReadHook(PieceReadHook hook);

// What work on a piece found beside its marks; it stays with the piece, and
// the same work is given it again when the piece's storage is reused.
class PieceProduct {
 public:
  virtual ~PieceProduct() = default;
};

// Work on a piece's rows once they are cut, on the worker that cut them (the
// rules of such code: vekSQLThreads.h): a mark per row, and whatever else it
// keeps in `product` (made by the work itself). Each worker has its own, so
// that nothing in it is shared. An exception leaves the piece unmarked: the
// statement's thread then does the work itself.
class PieceWork {
 public:
  virtual ~PieceWork() = default;
  virtual void Mark(const RecordSetPtr& rows, std::vector<char>& marks,
                    std::unique_ptr<PieceProduct>& product) = 0;
};

// The rows of a table file, piece by piece and in the file's order. With
// workers, the pieces after the one being used are read (on the statement's
// thread) and cut (on the workers) meanwhile; what comes out, errors included,
// is the same either way. A piece a worker fails to cut (out of memory) is
// cut again on the statement's thread, which fails only if that fails too.
class TableFileRows {
 public:
  // `workers` threads cut pieces ahead (0: each piece is cut when asked for);
  // fewer where no more threads can be had.
  TableFileRows(TableFileReader& reader, int workers);
  TableFileRows(const TableFileRows&) = delete;
  TableFileRows& operator=(const TableFileRows&) = delete;

  // The rows of the next piece (the first piece's set also holds the header's
  // names); null after the last piece. A set still held when its piece's
  // storage is reused is left as it is (the piece gets a new one), so let go
  // of it before the next call for the storage to be reused. A failure to cut
  // throws as cutting on this thread would (running out of memory).
  Status Next(RecordSetPtr& rows);
  // Reads and cuts the rest without keeping anything (and without the work on
  // pieces): the error that reading it would give, if any.
  Status Drain();
  // The marks of the rows last handed out; null where no work ran on them.
  const std::vector<char>* Marks() const;
  // What the work found on the rows last handed out; null where none ran.
  PieceProduct* Product() const;
  // Gives each worker its own work (as many as WorkerCount()) for the pieces
  // it cuts from now on; pieces cut before carry no marks. Given after the
  // first piece, it reaches every piece after that one. Given once: a second
  // call throws std::logic_error (a worker may be running the first work).
  void SetPieceWork(std::vector<std::unique_ptr<PieceWork>> work);
  int WorkerCount() const { return pool_.HelperCount(); }
  // Whether a header line has been cut: false for an empty file.
  bool HeaderSeen() const { return header_seen_; }
  // The bytes of the pieces handed out so far.
  std::size_t BytesCut() const { return bytes_cut_; }

  // The workers worth starting for a file of this size (vekSQLThreads.h's
  // setting): none for a small one unless work of any size goes to workers.
  static int WorkersFor(std::size_t file_size);

 private:
  // A piece belongs to the statement's thread, except while the pool has a
  // worker cut it: the worker alone then writes it.
  struct Piece {
    std::string bytes;
    RecordSetPtr rows = std::make_shared<TvekRecordSet>();
    // Owned by the handles handed out for `rows`: held elsewhere when its
    // count is above 1.
    std::shared_ptr<RecordSetPtr> lease;
    bool first = false;
    bool header_seen = false;
    bool marked = false;
    std::vector<char> marks;
    std::unique_ptr<PieceProduct> product;
    Status status;
  };
  void Cut(Piece& piece, bool on_worker) const;
  // The pool's work on a piece: cut, then marked by the worker's PieceWork.
  void Work(Piece& piece, int worker);

  // The statement's thread's own.
  TableFileReader& reader_;
  std::unique_ptr<Piece> handed_out_;
  Status read_error_;
  Status cut_error_;
  bool read_any_ = false;
  bool header_seen_ = false;
  bool work_given_ = false;
  std::size_t bytes_cut_ = 0;

  rtl::Mutex work_mutex_;
  // Set once (SetPieceWork) and never replaced while the workers run: worker
  // i uses work_per_worker_[i] outside the lock.
  std::vector<std::unique_ptr<PieceWork>> work_per_worker_ GUARDED_BY(work_mutex_);
  bool draining_ GUARDED_BY(work_mutex_) = false;  // Drain has begun: pieces are only cut

  // Last, so that its workers are joined before what they use goes.
  rtl::OrderedPiecePool<Piece> pool_;
};

}  // namespace vek
