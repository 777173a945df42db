// Cutting a table file's lines into values on helper threads: the dataset's
// thread reads the file a block of whole lines at a time and hands each block
// over, and gets the cut lines back in file order, so that it stores rows
// while the next blocks are being cut. A helper reads only its block and the
// packer it copied, and writes only its block's values and records; its
// failure is handled as rtl/Helpers.h says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "datasets/VoBufDataset.h"
#include "db/RecordStore.h"
#include "rtl/PiecePool.h"
#include "sdf/SdfDataSet.h"

class TTableBlockCutter {
 public:
  // Takes one line's values in order (CutTableFileRow's values, decoded), valid
  // during the call only.
  using LineVisitor = std::function<void(std::span<const std::string_view> values)>;

  // The bytes of the blocks to read: small enough for a block and its values
  // to stay in the processors' caches between the helper that cuts it and
  // the thread that stores its rows, and for the few blocks ahead to be
  // memory used again rather than taken afresh.
  static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;

  // Below this size a file is loaded on the dataset's thread alone: a file of
  // a few blocks is stored before helpers started for it would pay for
  // themselves.
  static constexpr std::uintmax_t kHelpersFromBytes = std::uintmax_t{2} << 20;
  // The helpers worth starting to load a file of this size (rtl::Workers),
  // none below kHelpersFromBytes unless work of any size goes to helpers.
  static int WorkersFor(std::uintmax_t file_size);

  // Packing the rows' records on the helpers too: each block's lines are
  // packed by a copy of `packer` (their first `columns` values) after they are
  // cut, and `take` gets the block's records for its lines in order, on this
  // thread; where it returns false, or a line could not be packed (out of
  // memory on a helper, a record too large, more values than `columns`),
  // `visit` gets those lines.
  struct Packing {
    TVoBufDataset::TTextRowPacker packer;
    std::size_t columns = 0;
    std::function<bool(db::TextRecordBlock& records)> take;
  };

  // Starts `workers` helpers, fewer where no more can be had (none: each block
  // is cut on this thread as it is added). Every line goes to `visit`, or to
  // `packing`'s take, on this thread, in file order.
  // Its destructor stops and joins the helpers; lines not handed out yet are
  // dropped.
  TTableBlockCutter(int workers, LineVisitor visit, std::optional<Packing> packing = std::nullopt);
  TTableBlockCutter(const TTableBlockCutter&) = delete;
  TTableBlockCutter& operator=(const TTableBlockCutter&) = delete;

  // Takes the block's bytes to be cut, leaving a spare buffer in `block`, and
  // hands out the lines of the oldest blocks once enough are ahead. Passes on
  // what `visit` throws, and what cutting a block throws on this thread (a
  // block a helper failed to cut is cut again here first).
  void Add(sdf::TSdfLineBlock& block);
  // Hands out the lines of every block added and not handed out yet.
  void Finish();

  int WorkerCount() const { return pool_.HelperCount(); }

 private:
  // A block belongs to this thread, except while the pool has a helper cut
  // it: the helper alone then writes it.
  struct Piece {
    sdf::TSdfLineBlock block;
    // The values of every line, one after the other, pointing into `block`;
    // line i's end at line_ends[i].
    std::vector<std::string_view> values;
    std::vector<std::size_t> line_ends;
    // Where the lines not cut yet start in `block`.
    std::size_t resume_at = 0;
    // The records of lines [0, packed), and the packer making them.
    db::TextRecordBlock records;
    std::size_t packed = 0;
    std::optional<TVoBufDataset::TTextRowPacker> packer;
  };
  void Cut(Piece& piece, bool on_helper) const;
  void Pack(Piece& piece, bool on_helper) const;
  void HandOutOldest();

  // This thread's own.
  LineVisitor visit_;
  std::optional<Packing> packing_;  // read by the helpers, never written while they run

  // Last, so that its helpers are joined before what they use goes.
  rtl::OrderedPiecePool<Piece> pool_;
};
