// Packed records and the chunked memory they live in.
//
// A packed record: one byte giving the width (1, 2 or 4 bytes) of the text end
// offsets, the null flags (one bit per field), the fixed-width values (8 bytes,
// 1 for a truth value) in field order, the end offset of each text or byte value
// relative to the start of the texts, then the texts. The offset width is chosen
// per record from the length of its texts, so a short record spends one byte per
// text and a long one is never cut.
#include "db/RecordStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "db/DatabaseError.h"
#include "db/HugePages.h"

namespace db {

namespace {

// Shared chunks are 2 MiB, the size and alignment NewChunk asks aligned_alloc for; Allocate hands
// out records from the current one in order.
constexpr std::size_t kChunkSize = std::size_t{2} << 20;
// A record over 512 KiB gets memory of its own, so a chunk abandoned because the next record did
// not fit loses less than 512 KiB.
constexpr std::size_t kOwnChunkSize = kChunkSize / 4;  // larger records get a chunk of their own
// Compaction waits for at least 8 MiB of garbage as well as garbage at least equal to the live
// bytes.
constexpr std::size_t kMinGarbageToCompact = 4 * kChunkSize;

// Reads an end offset stored in 1 or 2 bytes low byte first; any other width is read as 4 bytes.
// WriteWidth stores it in the same way.
std::uint32_t ReadWidth(const std::uint8_t* p, std::uint32_t width) {
  switch (width) {
    case 1:
      return p[0];
    case 2:
      return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
    default: {
      std::uint32_t value;
      std::memcpy(&value, p, 4);
      return value;
    }
  }
}

// Keeps only the low `width` bytes of `value`; the width is chosen from the record's total text
// length, so every end offset fits.
void WriteWidth(std::uint8_t* p, std::uint32_t width, std::uint32_t value) {
  switch (width) {
    case 1:
      p[0] = static_cast<std::uint8_t>(value);
      break;
    case 2:
      p[0] = static_cast<std::uint8_t>(value);
      p[1] = static_cast<std::uint8_t>(value >> 8);
      break;
    default:
      std::memcpy(p, &value, 4);
  }
}

// Room for `more` items, growing as push_back would: what is pushed after it
// cannot fail.
template <typename T>
void MakeRoom(std::vector<T>& items, std::size_t more) {
  // Reserves before anything is pushed, so a bad_alloc comes while nothing has changed yet.
  // Doubling keeps the cost of repeated calls linear.
  if (items.capacity() - items.size() < more) {
    items.reserve(std::max(items.capacity() * 2, items.size() + more));
  }
}

}  // namespace

// Gives each field a slot in field order: a text or byte field gets its index among such fields,
// and any other field gets its byte offset in the fixed area. For example, fields stored as an
// 8-byte value, a text, a truth value and bytes get places 0, 0, 8 and 1, ending with fixed_bytes_
// at 9 and variable_count_ at 2.
RecordFormat::RecordFormat(const FieldDefList& defs) {
  slots_.reserve(static_cast<std::size_t>(defs.Count()));
  for (const FieldDef& def : defs) {
    Slot slot;
    slot.kind = StorageOf(def.DataType);
    slot.variable = slot.kind == StorageKind::kText || slot.kind == StorageKind::kBytes;
    if (slot.variable) {
      slot.place = variable_count_++;
    } else {
      slot.place = fixed_bytes_;
      fixed_bytes_ += slot.kind == StorageKind::kBoolean ? 1 : 8;
    }
    slots_.push_back(slot);
  }
  // One null bit per field, rounded up to whole bytes: 9 fields take 2 bytes.
  mask_bytes_ = static_cast<std::uint32_t>((slots_.size() + 7) / 8);
}

// Offset of the first text byte: the width byte, the null flags, the fixed values, then one end
// offset per text or byte field at this record's width.
std::size_t PackedRecord::VariableStart() const {
  return 1 + format_->mask_bytes_ + format_->fixed_bytes_ +
         static_cast<std::size_t>(format_->variable_count_) * OffsetWidth();
}

// End offsets count from the start of the texts and grow field by field; `number` is a field's
// index among the text and byte fields.
std::uint32_t PackedRecord::VariableEnd(std::uint32_t number) const {
  const std::uint8_t* ends = data_ + 1 + format_->mask_bytes_ + format_->fixed_bytes_;
  return ReadWidth(ends + static_cast<std::size_t>(number) * OffsetWidth(), OffsetWidth());
}

// Does not look at the null flag; Unpack checks IsNull first. A text or byte field fills only `s`,
// a truth value reads as 0 or 1 into `i`, and a float or date-time goes into `f`.
FieldData PackedRecord::Get(int field) const {
  const RecordFormat::Slot& slot = format_->slots_[static_cast<std::size_t>(field)];
  FieldData data;
  if (slot.variable) {
    data.s = Text(field);
    return data;
  }
  const std::uint8_t* p = data_ + 1 + format_->mask_bytes_ + slot.place;
  switch (slot.kind) {
    case StorageKind::kBoolean:
      data.i = p[0];
      break;
    case StorageKind::kFloat:
    case StorageKind::kDateTime:
      std::memcpy(&data.f, p, 8);
      break;
    default:
      std::memcpy(&data.i, p, 8);
  }
  return data;
}

std::string_view PackedRecord::Text(int field) const {
  const RecordFormat::Slot& slot = format_->slots_[static_cast<std::size_t>(field)];
  // A text starts where the previous one ends. With texts "ab", "" and "xyz" the ends are 2, 2 and
  // 5, so the third spans bytes 2 to 5.
  const std::uint32_t begin = slot.place == 0 ? 0 : VariableEnd(slot.place - 1);
  const std::uint32_t end = VariableEnd(slot.place);
  return std::string_view(reinterpret_cast<const char*>(data_ + VariableStart() + begin),
                          end - begin);
}

// Reads all texts in one pass, keeping each end as the next begin. The span must hold exactly one
// entry per text or byte field, because the text bytes are found after that many offsets.
void PackedRecord::Texts(std::span<std::string_view> texts) const {
  const std::uint32_t width = OffsetWidth();
  const std::uint8_t* ends = data_ + 1 + format_->mask_bytes_ + format_->fixed_bytes_;
  const char* bytes = reinterpret_cast<const char*>(ends + texts.size() * width);
  std::uint32_t begin = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::uint32_t end = ReadWidth(ends + i * width, width);
    texts[i] = std::string_view(bytes + begin, end - begin);
    begin = end;
  }
}

// The last end offset is the total text length; a format without texts is its fixed part alone.
std::size_t PackedRecord::ByteSize() const {
  std::size_t size = VariableStart();
  if (format_->variable_count_ > 0) size += VariableEnd(format_->variable_count_ - 1);
  return size;
}

// Frees all record memory and the id tables. next_generation_ is not reset, so generations keep
// rising across resets.
void RecordStore::Reset(RecordFormat format) {
  format_ = std::move(format);
  data_.clear();
  data_.shrink_to_fit();
  generation_.clear();
  generation_.shrink_to_fit();
  free_ids_.clear();
  free_ids_.shrink_to_fit();
  chunks_.clear();
  chunk_next_ = nullptr;
  chunk_left_ = 0;
  live_bytes_ = 0;
  garbage_bytes_ = 0;
}

// Null texts add nothing. The narrowest width that holds the total is chosen: 255 bytes take width
// 1, 256 take 2, and 70,000 take 4. Totals past 32 bits are refused because offsets are 32-bit.
std::size_t RecordStore::PackedSize(const RecordBuffer& values, std::uint32_t& width) const {
  std::size_t texts = 0;
  for (std::size_t i = 0; i < format_.slots_.size(); ++i) {
    if (format_.slots_[i].variable && !values[i].is_null) texts += values[i].s.size();
  }
  if (texts > 0xFFFFFFFFu) throw DatabaseError("Record too large: its texts pass 4 GiB");
  width = texts <= 0xFF ? 1 : texts <= 0xFFFF ? 2 : 4;
  return 1 + format_.mask_bytes_ + format_.fixed_bytes_ +
         static_cast<std::size_t>(format_.variable_count_) * width + texts;
}

// `out` must hold PackedSize bytes, and `width` must be the width PackedSize gave. Field i's null
// flag is bit i % 8 of byte i / 8.
void RecordStore::Pack(const RecordBuffer& values, std::uint32_t width, std::uint8_t* out) const {
  out[0] = static_cast<std::uint8_t>(width);
  std::uint8_t* mask = out + 1;
  std::memset(mask, 0, format_.mask_bytes_);
  std::uint8_t* fixed = mask + format_.mask_bytes_;
  std::uint8_t* ends = fixed + format_.fixed_bytes_;
  std::uint8_t* texts = ends + static_cast<std::size_t>(format_.variable_count_) * width;
  std::uint32_t text_end = 0;
  for (std::size_t i = 0; i < format_.slots_.size(); ++i) {
    const RecordFormat::Slot& slot = format_.slots_[i];
    const FieldValue& value = values[i];
    if (value.is_null) mask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    if (slot.variable) {
      if (!value.is_null && !value.s.empty()) {
        std::memcpy(texts + text_end, value.s.data(), value.s.size());
        text_end += static_cast<std::uint32_t>(value.s.size());
      }
      // An end is written even for a null or empty text, so every text has a span; only the null
      // flag tells a null from an empty one.
      WriteWidth(ends + static_cast<std::size_t>(slot.place) * width, width, text_end);
      continue;
    }
    // A null value is stored as zero, so that it orders as the zero of its kind.
    std::uint8_t* p = fixed + slot.place;
    switch (slot.kind) {
      case StorageKind::kBoolean:
        p[0] = !value.is_null && value.i != 0 ? 1 : 0;
        break;
      case StorageKind::kFloat:
      case StorageKind::kDateTime: {
        double f = value.is_null ? 0.0 : value.f;
        std::memcpy(p, &f, 8);
        break;
      }
      default: {
        std::int64_t n = value.is_null ? 0 : value.i;
        std::memcpy(p, &n, 8);
      }
    }
  }
}

// Each chunk comes from malloc or aligned_alloc, so free releases both kinds.
void detail::FreeMemory::operator()(std::uint8_t* p) const { std::free(p); }

// Shared chunks are aligned to and sized as a huge page and marked for huge
// pages, so that filling a large dataset takes one page fault per chunk instead
// of 512. A large record's own chunk is plain memory of its size.
RecordStore::Chunk RecordStore::NewChunk(std::size_t size) {
  void* p = nullptr;
  // Only the shared chunk size goes to aligned_alloc, whose size must be a multiple of its
  // alignment. A madvise refusal is not checked.
  if (size == kChunkSize) {
    p = std::aligned_alloc(kChunkSize, kChunkSize);
    if (p != nullptr) madvise(p, kChunkSize, MADV_HUGEPAGE);
  } else {
    p = std::malloc(size);
  }
  if (p == nullptr) throw std::bad_alloc();
  return Chunk(static_cast<std::uint8_t*>(p));
}

// A large record's chunk is kept in chunks_, so it is freed along with the others at Reset or
// compaction.
std::uint8_t* RecordStore::Allocate(std::size_t size) {
  if (size > kOwnChunkSize) {
    // The chunk being filled stays current: only the chunk memory is referred to.
    chunks_.push_back(NewChunk(size));
    return chunks_.back().get();
  }
  // The rest of the current chunk is given up and is counted neither as live nor as garbage.
  if (size > chunk_left_) {
    chunks_.push_back(NewChunk(kChunkSize));
    chunk_next_ = chunks_.back().get();
    chunk_left_ = kChunkSize;
  }
  std::uint8_t* p = chunk_next_;
  chunk_next_ += size;
  chunk_left_ -= size;
  return p;
}

// Reuses the most recently freed id first. Otherwise it grows both tables by one, which cannot
// throw once Place or Adopt has made room.
RecordId RecordStore::TakeId() {
  if (!free_ids_.empty()) {
    const RecordId id = free_ids_.back();
    free_ids_.pop_back();
    return id;
  }
  data_.push_back(nullptr);
  generation_.push_back(0);
  return static_cast<RecordId>(data_.size() - 1);
}

RecordId RecordStore::Place(std::size_t size, std::uint8_t*& memory) {
  // The id limit is checked and room is made before TakeId, so its push_backs cannot fail.
  if (free_ids_.empty()) {
    if (data_.size() >= kNoRecord) throw DatabaseError("Too many records");
    MakeRoom(data_, 1);
    MakeRoom(generation_, 1);
  }
  const RecordId id = TakeId();
  memory = Allocate(size);
  data_[id] = memory;
  // A reused id gets a new generation, which differs from that of the record it replaces.
  generation_[id] = next_generation_++;
  live_bytes_ += size;
  return id;
}

// Only records beyond the free ids need new slots: 1,000 records with 200 free ids reserve 800
// more.
void RecordStore::Reserve(std::size_t records) {
  if (records <= free_ids_.size()) return;
  ReserveInHugePages(data_, data_.size() + records - free_ids_.size());
  ReserveInHugePages(generation_, generation_.size() + records - free_ids_.size());
}

RecordId RecordStore::Add(const RecordBuffer& values) {
  std::uint32_t width = 1;
  std::size_t size = PackedSize(values, width);
  std::uint8_t* p = nullptr;
  RecordId id = Place(size, p);
  Pack(values, width, p);
  return id;
}

// The layout of Pack for a format of texts alone: no fixed area, so the end
// offsets follow the null flags.
std::size_t TextRecordBlock::TextsSize(const RecordFormat& format,
                                       std::span<const std::optional<std::string_view>> texts,
                                       std::uint32_t& width) {
  // A logic error unless every field is text or bytes and there is one entry per field.
  if (texts.size() != format.slots_.size() || format.variable_count_ != texts.size()) {
    throw std::logic_error("RecordStore::AddTexts: not one text per field of a format of texts");
  }
  std::size_t total = 0;
  for (const std::optional<std::string_view>& text : texts) {
    if (text) total += text->size();
  }
  if (total > 0xFFFFFFFFu) throw DatabaseError("Record too large: its texts pass 4 GiB");
  width = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : 4;
  // The same layout as Pack with no fixed area.
  return 1 + format.mask_bytes_ + texts.size() * width + total;
}

void TextRecordBlock::PackTexts(const RecordFormat& format,
                                std::span<const std::optional<std::string_view>> texts,
                                std::uint32_t width, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(width);
  std::uint8_t* mask = out + 1;
  std::memset(mask, 0, format.mask_bytes_);
  std::uint8_t* ends = mask + format.mask_bytes_;
  std::uint8_t* bytes = ends + texts.size() * width;
  std::uint32_t text_end = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::optional<std::string_view>& text = texts[i];
    if (!text) {
      mask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    } else if (!text->empty()) {
      std::memcpy(bytes + text_end, text->data(), text->size());
      text_end += static_cast<std::uint32_t>(text->size());
    }
    WriteWidth(ends + i * width, width, text_end);
  }
}

RecordId RecordStore::AddTexts(std::span<const std::optional<std::string_view>> texts) {
  std::uint32_t width = 1;
  const std::size_t size = TextRecordBlock::TextsSize(format_, texts, width);
  std::uint8_t* out = nullptr;
  RecordId id = Place(size, out);
  TextRecordBlock::PackTexts(format_, texts, width, out);
  return id;
}

// Lets a caller add up a block's size before calling Reset.
std::size_t TextRecordBlock::SizeOf(const RecordFormat& format,
                                    std::span<const std::optional<std::string_view>> texts) {
  std::uint32_t width = 1;
  return TextsSize(format, texts, width);
}

void TextRecordBlock::Reset(std::size_t bytes) {
  starts_.clear();
  used_ = 0;
  room_ = 0;
  memory_.reset();
  // One byte at least: an empty block still has memory to hand over.
  void* p = std::malloc(std::max<std::size_t>(bytes, 1));
  if (p == nullptr) throw std::bad_alloc();
  memory_.reset(static_cast<std::uint8_t*>(p));
  room_ = bytes;
}

void TextRecordBlock::Add(const RecordFormat& format,
                          std::span<const std::optional<std::string_view>> texts) {
  std::uint32_t width = 1;
  const std::size_t size = TextsSize(format, texts, width);
  // used_ never passes room_, so the subtraction cannot wrap around.
  if (size > room_ - used_) throw std::logic_error("TextRecordBlock::Add: past the room taken");
  starts_.push_back(used_);
  PackTexts(format, texts, width, memory_.get() + used_);
  used_ += size;
}

// Turns the block's records from `first` to `last` into store records, and the block's memory into
// one chunk. It returns false, with nothing changed, when the new ids would pass kNoRecord.
bool RecordStore::Adopt(TextRecordBlock& block, std::size_t first, std::size_t last,
                        std::vector<RecordId>& ids) {
  if (block.memory_ == nullptr) throw std::logic_error("RecordStore::Adopt: a block never reset");
  const std::size_t count = last - first;
  const std::size_t new_ids = count > free_ids_.size() ? count - free_ids_.size() : 0;
  // The min keeps the subtraction from wrapping when data_ is already at the limit.
  if (new_ids > kNoRecord - std::min<std::size_t>(data_.size(), kNoRecord)) return false;
  // Room first: from here on nothing can fail.
  MakeRoom(ids, count);
  MakeRoom(data_, new_ids);
  MakeRoom(generation_, new_ids);
  MakeRoom(chunks_, 1);
  std::uint8_t* const memory = block.memory_.get();
  std::size_t live = 0;
  for (std::size_t i = first; i < last; ++i) {
    const RecordId id = TakeId();
    data_[id] = memory + block.starts_[i];
    generation_[id] = next_generation_++;
    // A record's size is the distance to the next start, or to used_ for the last. For starts 0,
    // 40 and 90 with used_ 120, adopting records 1 and 2 counts 50 + 30 = 80 live bytes, leaving
    // 40 bytes of garbage.
    live += (i + 1 < block.starts_.size() ? block.starts_[i + 1] : block.used_) - block.starts_[i];
    ids.push_back(id);
  }
  chunks_.push_back(std::move(block.memory_));
  live_bytes_ += live;
  garbage_bytes_ += block.used_ - live;
  // The block is left with no memory and no room, so it needs Reset before its next Add.
  block.starts_.clear();
  block.used_ = 0;
  block.room_ = 0;
  return true;
}

// A record that fits is packed in place, and its shrinkage becomes garbage. A larger one moves to
// new memory, and all of its old bytes become garbage. The compaction at the end may move every
// record, so earlier pointers into records can go stale.
void RecordStore::Replace(RecordId id, const RecordBuffer& values) {
  std::uint32_t width = 1;
  std::size_t size = PackedSize(values, width);
  // The old size must be read before an in-place Pack overwrites it.
  std::size_t old_size = Get(id).ByteSize();
  if (size <= old_size) {
    Pack(values, width, data_[id]);
    garbage_bytes_ += old_size - size;
  } else {
    std::uint8_t* p = Allocate(size);
    Pack(values, width, p);
    data_[id] = p;
    garbage_bytes_ += old_size;
  }
  live_bytes_ += size;
  live_bytes_ -= old_size;
  CompactIfWasteful();
}

// The id goes to the free list with a null pointer and keeps its generation until it is reused.
void RecordStore::Remove(RecordId id) {
  std::size_t size = Get(id).ByteSize();
  live_bytes_ -= size;
  garbage_bytes_ += size;
  data_[id] = nullptr;
  free_ids_.push_back(id);
  CompactIfWasteful();
}

// Resizes `values` to the field count. For a text, `i` and `f` take whatever Get left in `data`,
// and the bytes are copied into the value's own string.
void RecordStore::Unpack(RecordId id, RecordBuffer& values) const {
  PackedRecord record = Get(id);
  values.resize(format_.slots_.size());
  for (std::size_t i = 0; i < format_.slots_.size(); ++i) {
    FieldValue& value = values[i];
    int field = static_cast<int>(i);
    if (record.IsNull(field)) {
      value.SetNull();
      continue;
    }
    FieldData data = record.Get(field);
    value.is_null = false;
    value.i = data.i;
    value.f = data.f;
    value.s.assign(data.s);
  }
}

// Space left behind by removed and grown records is given back by copying the
// live records into fresh chunks once it outweighs them.
void RecordStore::CompactIfWasteful() {
  // With 10 MiB of garbage and 12 MiB live nothing happens; with 10 MiB of garbage and 6 MiB live
  // the store compacts.
  if (garbage_bytes_ < kMinGarbageToCompact || garbage_bytes_ < live_bytes_) return;
  std::vector<Chunk> old_chunks;
  // The old chunks stay alive until the function returns, because each record is copied out of
  // them.
  old_chunks.swap(chunks_);
  chunk_next_ = nullptr;
  chunk_left_ = 0;
  // Each live record is copied with Allocate, so large records again get chunks of their own, and
  // the records are packed in id order.
  for (std::uint8_t*& p : data_) {
    if (p == nullptr) continue;
    std::size_t size = PackedRecord(format_, p).ByteSize();
    std::uint8_t* q = Allocate(size);
    std::memcpy(q, p, size);
    p = q;
  }
  garbage_bytes_ = 0;
}

}  // namespace db
