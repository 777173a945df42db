// The helpers of a table load: each cuts the lines of the blocks it takes, by
// the rules the reader cuts them by on one thread (sdf::ForEachLine, then
// CutTableFileRow), while the dataset's thread stores the rows cut before.
#include "datasets/TableBlockCutter.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "datasets/VoTableFile.h"
#include "rtl/Helpers.h"
#include "sdf/SdfLines.h"

TTableBlockCutter::TTableBlockCutter(int workers, LineVisitor visit, std::optional<Packing> packing)
    : visit_(std::move(visit)),
      packing_(std::move(packing)),
      // One block ahead for each helper: enough to keep every helper busy
      // while the oldest is stored; no more, as each holds its bytes and its
      // values. With no helper started, this thread cuts each block as it is
      // added.
      pool_(workers, 1, [this](Piece& piece, int helper) {
        Cut(piece, helper != rtl::OrderedPiecePool<Piece>::kOwner);
      }) {}

int TTableBlockCutter::WorkersFor(std::uintmax_t file_size) {
  return file_size < kHelpersFromBytes && !rtl::AnySizeToWorkers() ? 0 : rtl::Workers();
}

namespace {

// Room for `more` items, growing as push_back would: what is pushed after it
// cannot fail.
template <typename T>
void MakeRoom(std::vector<T>& items, std::size_t more) {
  if (items.capacity() - items.size() < more) {
    items.reserve(std::max(items.capacity() * 2, items.size() + more));
  }
}

}  // namespace

// Lines with quotes or escapes are decoded in place, and decoding a decoded
// line again could change it (the cell \\n reads as a backslash and an "n";
// read once more, as a line break). So a piece is cut line after line from `resume_at`,
// each line either cut and kept whole or left as it was (CutTableFileRow
// writes a line only once nothing can fail, and the room for its values is
// made before): a piece a helper failed to cut (out of memory) is cut on from
// the line it failed on.
void TTableBlockCutter::Cut(Piece& piece, bool on_helper) const {
  std::vector<sdf::TSdfValue> cut;
  char* const data = piece.block.Data();
  const std::size_t size = piece.block.Size();
  const std::string_view rest(data + piece.resume_at, size - piece.resume_at);
  sdf::ForEachLine(rest, [&](std::string_view text) {
    const std::span<char> line(data + (text.data() - data), text.size());
    piece.resume_at = static_cast<std::size_t>(line.data() - data);
    // Each line is a part of the work that may fail on a helper.
    if (on_helper) rtl::InjectFault(rtl::FaultPoint::kOnHelper);
    // A line of n bytes holds at most n + 1 values.
    MakeRoom(piece.values, line.size() + 1);
    MakeRoom(piece.line_ends, 1);
    CutTableFileRow(line, cut);
    for (const sdf::TSdfValue& value : cut) {
      piece.values.emplace_back(line.data() + value.offset, value.length);
    }
    piece.line_ends.push_back(piece.values.size());
  });
  piece.resume_at = size;
  Pack(piece, on_helper);
}

// Sizes every record first, so that the block's records take one piece of
// memory of their exact size. Lines from the first that fails (out of memory,
// a record too large) on are left unpacked: the load's thread stores them
// one by one, and a record too large fails there as it does on one thread.
void TTableBlockCutter::Pack(Piece& piece, bool on_helper) const {
  piece.packed = 0;
  if (!packing_) return;
  // A line with values past the columns is left to `visit`, which sees them
  // all (a save must not drop them unsaid), and so is every line after it.
  std::size_t lines = 0;
  for (std::size_t begin = 0; lines < piece.line_ends.size(); ++lines) {
    if (piece.line_ends[lines] - begin > packing_->columns) break;
    begin = piece.line_ends[lines];
  }
  auto record = [&](std::size_t line) {
    const std::size_t begin = line == 0 ? 0 : piece.line_ends[line - 1];
    const std::size_t count = std::min(piece.line_ends[line] - begin, packing_->columns);
    return piece.packer->Record(
        std::span<const std::string_view>(piece.values.data() + begin, count));
  };
  bool room = false;
  try {
    if (!piece.packer) piece.packer = packing_->packer;
    const db::RecordFormat& format = piece.packer->format;
    std::size_t bytes = 0;
    for (std::size_t line = 0; line < lines; ++line) {
      bytes += db::TextRecordBlock::SizeOf(format, record(line));
    }
    if (on_helper) rtl::InjectFault(rtl::FaultPoint::kOnHelper);
    piece.records.Reset(bytes);
    room = true;
    for (std::size_t line = 0; line < lines; ++line) {
      if (on_helper) rtl::InjectFault(rtl::FaultPoint::kOnHelper);
      piece.records.Add(format, record(line));
    }
  } catch (...) {
  }
  piece.packed = room ? piece.records.Count() : 0;
}

void TTableBlockCutter::Add(sdf::TSdfLineBlock& block) {
  std::unique_ptr<Piece> piece = pool_.Spare();
  // The reader reads on into the spare's buffer, sized for a block already.
  std::swap(piece->block, block);
  piece->values.clear();
  piece->line_ends.clear();
  piece->resume_at = 0;
  piece->packed = 0;
  pool_.Add(std::move(piece));
  while (pool_.Full()) HandOutOldest();
}

void TTableBlockCutter::Finish() {
  while (pool_.Queued() > 0) HandOutOldest();
}

void TTableBlockCutter::HandOutOldest() {
  // A helper that ran out of memory cutting it: as on one thread, the load
  // fails only if cutting fails here too (the pool cuts it again).
  std::unique_ptr<Piece> piece = pool_.TakeOldest();
  Piece& front = *piece;
  std::size_t line = 0;
  if (front.packed > 0 && packing_->take(front.records)) line = front.packed;
  for (; line < front.line_ends.size(); ++line) {
    const std::size_t begin = line == 0 ? 0 : front.line_ends[line - 1];
    visit_(std::span<const std::string_view>(front.values.data() + begin,
                                             front.line_ends[line] - begin));
  }
  pool_.GiveBack(std::move(piece));
}
