// Reading and writing whole record sets as table files: the file is read a
// piece at a time through the run-time library's reader and cut by the
// text-table format; it is written whole through the atomic writer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/vekSQLRecords.h"
#include "engine/vekSQLTableFile.h"
#include "engine/vekSQLTextTable.h"
#include "engine/vekSQLThreads.h"
#include "rtl/AtomicFile.h"

namespace vek {

namespace {

// Appends a piece's rows to a set; the first piece's header gives its names.
class PieceSink : public TextTableCutter::Sink {
 public:
  explicit PieceSink(TvekRecordSet& set) : set_(set) {}
  void OnHeader(std::string_view line) override {
    std::vector<std::string_view> names;
    SplitTableLine(line, names);
    set_.FieldNames.assign(names.begin(), names.end());
  }
  void OnRow(const std::vector<std::string_view>& cells) override { set_.AppendRow(cells); }

 private:
  TvekRecordSet& set_;
};

// Below this size a file is cut on the reading thread: starting workers
// would cost more than they save.
constexpr std::size_t kSmallFile = std::size_t{2} << 20;
constexpr std::size_t kAnySizePieceBytes = std::size_t{4} << 10;

// Cuts a piece of whole lines into `sink`; a row of more than 4 GiB is the
// file's error.
Status CutPiece(TextTableCutter& cutter, std::string_view piece, TextTableCutter::Sink& sink,
                const std::string& file_name) {
  try {
    cutter.Cut(piece, sink);
  } catch (const std::length_error&) {
    return Status::Error("Could not read file " + file_name + ": a row holds more than 4 GiB");
  }
  return Status::OK();
}

PieceReadHook& PieceRead() {
  static PieceReadHook hook;
  return hook;
}

}  // namespace

void SetPieceReadHook(PieceReadHook hook) { PieceRead() = std::move(hook); }

// ---- TableFileReader -------------------------------------------------------------

Status TableFileReader::Open(const std::string& file_name, std::size_t piece_bytes, bool& missing) {
  file_name_ = file_name;
  missing = false;
  if (!file_->Open(file_name)) {
    missing = file_->Missing();
    done_ = true;
    return missing ? Status::OK() : Status::Error(file_->Error());
  }
  Start(piece_bytes);
  return Status::OK();
}

Status TableFileReader::Reopen(std::shared_ptr<rtl::FileReader> file, const std::string& file_name,
                               std::size_t piece_bytes) {
  file_ = std::move(file);
  file_name_ = file_name;
  if (!file_->Unchanged()) {
    done_ = true;
    return Status::Error(file_->Error());
  }
  Start(piece_bytes);
  return Status::OK();
}

void TableFileReader::Start(std::size_t piece_bytes) {
  // Where work of any size goes to workers (tests), pieces are small too, so
  // that a table of a few hundred rows comes in several pieces.
  if (AnySizeToWorkers()) piece_bytes = std::min(piece_bytes, kAnySizePieceBytes);
  piece_bytes = std::max<std::size_t>(piece_bytes, 2);
  buffer_.assign(std::min(piece_bytes, file_->Size() + 1) + 1, '\0');
  filled_ = 0;
  offset_ = 0;
  pieces_read_ = 0;
  at_end_ = done_ = false;
}

Status TableFileReader::NextPiece(std::string& piece) {
  piece.clear();
  // A piece ends after its last line end; the rest is carried into the next
  // piece. A carriage return that ends a piece might be the first half of CR
  // LF, so the piece ends before its line.
  while (!done_) {
    if (filled_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a very long line
    // Read at this reader's own offset: a table whose rows are pending may
    // read the same open file at the same time.
    const long got = file_->ReadAt(buffer_.data() + filled_, buffer_.size() - filled_, offset_);
    if (got < 0) {
      done_ = true;
      return Status::Error(file_->Error());
    }
    if (got == 0) {
      at_end_ = true;
      // Another program truncating the file 0.2 s into a long read would
      // otherwise give the rows before the cut as the whole table. The size
      // tells a file cut or grown; the modification time one rewritten in
      // place with as many bytes.
      if (offset_ != file_->Size()) {
        done_ = true;
        return Status::Error("Could not read file " + file_name_ + ": changed since it was read");
      }
      if (!file_->Unchanged()) {
        done_ = true;
        return Status::Error(file_->Error());
      }
    }
    filled_ += static_cast<std::size_t>(got);
    offset_ += static_cast<std::uint64_t>(got);
    if (!at_end_ && filled_ < buffer_.size()) continue;  // fill the piece first

    std::size_t cut = filled_;  // bytes of whole lines
    if (!at_end_) {
      cut = 0;
      for (std::size_t i = filled_; i > 0; --i) {
        const char c = buffer_[i - 1];
        if (c == '\n' || (c == '\r' && i < filled_)) {
          cut = i;
          break;
        }
      }
      if (cut == 0) continue;  // no whole line yet: read more into a larger piece
    }
    done_ = at_end_;
    piece.assign(buffer_.data(), cut);
    std::memmove(buffer_.data(), buffer_.data() + cut, filled_ - cut);
    filled_ -= cut;
    ++pieces_read_;
    if (PieceRead()) PieceRead()(file_name_, pieces_read_);
    break;
  }
  return Status::OK();
}

// ---- TableFileRows ---------------------------------------------------------------

TableFileRows::TableFileRows(TableFileReader& reader, int workers)
    // Two pieces ahead for each worker: one it cuts, one waiting for it.
    // With no worker started, this thread cuts each piece when asked for.
    : reader_(reader),
      pool_(workers, 2, [this](Piece& piece, int worker) { Work(piece, worker); }) {}

int TableFileRows::WorkersFor(std::size_t file_size) {
  return file_size < kSmallFile && !AnySizeToWorkers() ? 0 : Workers();
}

void TableFileRows::Cut(Piece& piece, bool on_worker) const {
  if (on_worker) InjectFault(FaultPoint::kOnHelper);
  piece.rows->RewindRecords();
  TextTableCutter cutter;
  if (!piece.first) cutter.SkipHeader();
  PieceSink sink(*piece.rows);
  piece.status = CutPiece(cutter, piece.bytes, sink, reader_.FileName());
  piece.header_seen = piece.first && cutter.HeaderSeen();
}

void TableFileRows::Work(Piece& piece, int worker) {
  piece.marked = false;
  const bool on_worker = worker != rtl::OrderedPiecePool<Piece>::kOwner;
  Cut(piece, on_worker);
  if (!on_worker || !piece.status.ok()) return;
  PieceWork* work = nullptr;
  {
    rtl::MutexLock lock(work_mutex_);
    if (!work_per_worker_.empty() && !draining_) work = work_per_worker_[worker].get();
  }
  if (work == nullptr) return;
  // Work that fails (out of memory) is as good as not done: the reading
  // thread then does it, and meets the failure only if it gets there.
  try {
    work->Mark(piece.rows, piece.marks, piece.product);
    piece.marked = true;
  } catch (...) {
    piece.marked = false;
  }
}

Status TableFileRows::Next(RecordSetPtr& rows) {
  rows = nullptr;
  if (!cut_error_.ok()) return cut_error_;
  if (handed_out_) pool_.GiveBack(std::move(handed_out_));
  // Keep the workers busy with pieces read ahead; but only from the second
  // piece on, so that work given after the first piece (the header's names)
  // reaches every piece after it.
  while ((read_any_ ? !pool_.Full() : pool_.Queued() == 0) && !reader_.AtEnd() &&
         read_error_.ok()) {
    std::unique_ptr<Piece> piece = pool_.Spare();
    // Rows handed out earlier that their caller still holds are never
    // rewritten: the piece is given rows of its own instead.
    if (piece->lease.use_count() > 1) piece->rows = std::make_shared<TvekRecordSet>();
    piece->lease.reset();
    Status read = reader_.NextPiece(piece->bytes);
    if (!read.ok()) {
      read_error_ = read;  // reported once the pieces before it are used
      pool_.GiveBack(std::move(piece));
      break;
    }
    piece->first = !read_any_;
    read_any_ = true;
    piece->header_seen = piece->marked = false;
    piece->status = Status::OK();
    pool_.Add(std::move(piece));
  }
  if (pool_.Queued() == 0) return read_error_;

  // A worker that ran out of memory cutting it: as on one thread, the piece
  // fails only if it fails here (the pool cuts it again).
  handed_out_ = pool_.TakeOldest();
  Piece& front = *handed_out_;
  if (!front.status.ok()) {
    // The file reads no further.
    cut_error_ = front.status;
    return cut_error_;
  }
  header_seen_ = header_seen_ || front.header_seen;
  bytes_cut_ += front.bytes.size();
  // The caller's handle owns the lease, which owns the rows: held past the
  // next call, it keeps them as they are.
  front.lease = std::make_shared<RecordSetPtr>(front.rows);
  rows = RecordSetPtr(front.lease, front.rows.get());
  return Status::OK();
}

const std::vector<char>* TableFileRows::Marks() const {
  return handed_out_ && handed_out_->marked ? &handed_out_->marks : nullptr;
}

PieceProduct* TableFileRows::Product() const {
  return handed_out_ && handed_out_->marked ? handed_out_->product.get() : nullptr;
}

void TableFileRows::SetPieceWork(std::vector<std::unique_ptr<PieceWork>> work) {
  // Replacing the work would free what a worker may be running.
  if (work_given_) throw std::logic_error("TableFileRows: piece work given twice");
  work_given_ = true;
  rtl::MutexLock lock(work_mutex_);
  work_per_worker_ = std::move(work);
}

Status TableFileRows::Drain() {
  // The rest is read for its errors alone: no more work on its pieces.
  {
    rtl::MutexLock lock(work_mutex_);
    draining_ = true;
  }
  for (;;) {
    RecordSetPtr rows;
    Status s = Next(rows);
    if (!s.ok() || rows == nullptr) return s;
  }
}

// ---- Loading a table ------------------------------------------------------------

Status TvekRecordSet::LoadFromFile(const std::string& file_name, bool& loaded,
                                   std::size_t chunk_bytes) {
  loaded = false;
  TableFileReader reader;
  bool missing = false;
  Status s = reader.Open(file_name, chunk_bytes, missing);
  if (!s.ok() || missing) return s;
  return LoadFrom(reader, loaded);
}

Status TvekRecordSet::LoadFrom(TableFileReader& reader, bool& loaded) {
  // Read into a new set and take its lists at the end, so that a failure on
  // the way leaves this set as it was.
  TvekRecordSet read;
  // The first piece tells how many rows the whole file holds.
  auto reserve = [&](std::size_t rows, std::size_t bytes) {
    read.Records.reserve(
        static_cast<std::size_t>(static_cast<double>(rows) * reader.FileSize() / bytes * 1.05) +
        16);
  };
  bool header_seen = false;
  const int workers = TableFileRows::WorkersFor(reader.FileSize());
  if (workers == 0) {
    // On one thread each piece is cut straight into the new set.
    TextTableCutter cutter;
    PieceSink sink(read);
    std::string piece;
    for (bool first = true; !reader.AtEnd(); first = false) {
      Status s = reader.NextPiece(piece);
      if (s.ok()) s = CutPiece(cutter, piece, sink, reader.FileName());
      if (!s.ok()) return s;
      if (first && !piece.empty()) reserve(read.Records.size(), piece.size());
    }
    header_seen = cutter.HeaderSeen();
  } else {
    TableFileRows pieces(reader, workers);
    for (;;) {
      RecordSetPtr rows;
      Status s = pieces.Next(rows);
      if (!s.ok()) return s;
      if (rows == nullptr) break;
      if (read.FieldNames.empty()) read.FieldNames = rows->FieldNames;
      if (read.Records.empty() && pieces.BytesCut() > 0) {
        reserve(rows->Records.size(), pieces.BytesCut());
      }
      // Copied rather than taken: a piece's rows fill a part of its storage
      // only, and the piece's storage serves the next piece.
      for (const TvekRecord& row : rows->Records) read.AppendRow(row);
    }
    header_seen = pieces.HeaderSeen();
  }

  if (!header_seen) {
    // An empty file holds no table, not even its columns.
    Clear();
    pending_file_.reset();
    return Status::OK();
  }
  FieldNames.swap(read.FieldNames);
  Records = std::move(read.Records);
  storage_ = std::move(read.storage_);
  Aggregates.clear();
  pending_file_.reset();
  loaded = true;
  return Status::OK();
}

Status TvekRecordSet::ReadPendingRows() {
  if (!pending_file_) return Status::OK();
  TableFileReader reader;
  Status s = reader.Reopen(pending_file_, FileName, kLoadPieceBytes);
  bool loaded = false;
  if (s.ok()) s = LoadFrom(reader, loaded);
  return s;
}

void TvekRecordSet::SetRowsPending(std::shared_ptr<rtl::FileReader> file) {
  pending_file_ = std::move(file);
}

namespace {

// The lines of rows [from, to) as a table file holds them. Rows a sort has
// moved lie all over memory: each is fetched some rows ahead (past `to` too,
// for the next call) so that the cache misses overlap.
void AppendRowLines(const TvekRows& rows, std::size_t from, std::size_t to, std::string& out) {
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = from; i < to; ++i) {
    if (i + kAhead < rows.size()) rows[i + kAhead].Prefetch();
    AppendRowLine(rows[i], out);
    out += '\n';
  }
}

}  // namespace

Status TvekRecordSet::SaveToFile(const std::string& file_name) const {
  rtl::AtomicFileWriter file(file_name);
  if (!file.Open()) return Status::Error(file.Error());
  std::string& buffer = file.Buffer();
  buffer += JoinText(FieldNames);
  buffer += '\n';
  // Later rows are turned into text on helpers while earlier ones are written
  // (vekSQLThreads.h).
  const bool all_written = AppendInBatches(
      Records.size(),
      [this](std::size_t from, std::size_t to, std::string& text) {
        AppendRowLines(Records, from, to, text);
      },
      buffer, [&file] { return file.WriteIfFull(); });
  if (!all_written) return Status::Error(file.Error());
  if (!file.Commit()) return Status::Error(file.Error());
  return Status::OK();
}

}  // namespace vek
