// Pieces of work that must come out in the order they went in (the pieces of
// a file, read in file order) but may be done on helpers meanwhile: the owner
// adds pieces, helpers do them as they come, and the owner takes them back
// oldest first, each once it is done. The helpers follow rtl/Helpers.h.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "rtl/Helpers.h"
#include "rtl/ThreadSafety.h"

namespace rtl {

// Piece is what the owner fills and a helper works on; it is reused (Spare)
// once given back, so its buffers are memory used again rather than taken
// afresh.
template <typename Piece>
class OrderedPiecePool {
 public:
  // Does the work on a piece: helper's number (0 .. HelperCount() - 1) on a
  // helper, kOwner on the owner's thread. It may throw: a piece failed on a
  // helper is done again on the owner's thread by TakeOldest, so the work must
  // be safe to do again after it failed (it may resume where it stopped).
  // Tests make it fail through InjectFault(FaultPoint::kOnHelper).
  using Work = std::function<void(Piece& piece, int helper)>;
  static constexpr int kOwner = -1;

  // Starts `helpers` helpers, fewer where no more can be had (none: each
  // piece is done on the owner's thread as it is added). Full() allows
  // `ahead_per_helper` pieces queued for each helper. `work` must outlive the
  // pool.
  OrderedPiecePool(int helpers, std::size_t ahead_per_helper, Work work)
      : work_(std::move(work)), ahead_per_helper_(ahead_per_helper) {
    StartHelpers(helpers_, helpers, [this](int i) { Help(i); });
  }
  // Stops and joins the helpers; pieces queued are dropped with the pool.
  ~OrderedPiecePool() {
    {
      MutexLock lock(mutex_);
      stop_ = true;
    }
    to_do_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }
  OrderedPiecePool(const OrderedPiecePool&) = delete;
  OrderedPiecePool& operator=(const OrderedPiecePool&) = delete;

  int HelperCount() const { return static_cast<int>(helpers_.size()); }
  std::size_t Queued() const { return queued_.size(); }
  // Whether enough pieces are queued to keep every helper busy while the
  // owner uses the oldest: more than ahead_per_helper for each (with no
  // helpers, any piece queued).
  bool Full() const { return queued_.size() > ahead_per_helper_ * helpers_.size(); }

  // A piece given back before (as it was left), or a new one.
  std::unique_ptr<Piece> Spare() {
    if (spare_.empty()) return std::make_unique<Piece>();
    std::unique_ptr<Piece> piece = std::move(spare_.back());
    spare_.pop_back();
    return piece;
  }
  void GiveBack(std::unique_ptr<Piece> piece) { spare_.push_back(std::move(piece)); }

  // Queues the piece after those added before and has it done: by a helper,
  // or here at once where there is none (its failure is then passed on by
  // TakeOldest, in order).
  void Add(std::unique_ptr<Piece> piece) {
    Entry& entry = queued_.emplace_back();
    entry.piece = std::move(piece);
    if (helpers_.empty()) {
      try {
        work_(*entry.piece, kOwner);
      } catch (...) {
        entry.failure = std::current_exception();
      }
      entry.ready = true;
      return;
    }
    entry.on_helper = true;
    {
      MutexLock lock(mutex_);
      to_do_queue_.push_back(&entry);
    }
    to_do_.notify_one();
  }

  // The oldest piece, once done; null when none is queued. A piece a helper
  // failed on (out of memory) is done again here first; what the work throws
  // here is passed on (the piece is then dropped).
  std::unique_ptr<Piece> TakeOldest() {
    if (queued_.empty()) return nullptr;
    Entry& front = queued_.front();
    if (front.on_helper) {
      MutexLock lock(mutex_);
      while (!Ready(front)) lock.Wait(done_);
    }
    Entry entry = std::move(front);
    queued_.pop_front();
    if (entry.failure) {
      // As on one thread: the piece fails only if it fails here too.
      if (!entry.on_helper) std::rethrow_exception(entry.failure);
      work_(*entry.piece, kOwner);
    }
    return std::move(entry.piece);
  }

 private:
  // A queued piece belongs to the owner, except from the moment it is put in
  // to_do_queue_ until a helper sets `ready` under mutex_: the helper alone
  // then writes it and `failure`. std::deque keeps an entry in place while
  // others are added at its end or taken from its front.
  struct Entry {
    std::unique_ptr<Piece> piece;
    std::exception_ptr failure;
    bool on_helper = false;
    bool ready = false;  // through Ready and SetReady while on_helper
  };

  // An entry's `ready` while a helper has it: read and set under mutex_.
  bool Ready(const Entry& entry) const REQUIRES(mutex_) { return entry.ready; }
  void SetReady(Entry& entry) REQUIRES(mutex_) { entry.ready = true; }

  void Help(int index) EXCLUDES(mutex_) {
    for (;;) {
      Entry* entry = nullptr;
      {
        MutexLock lock(mutex_);
        while (!stop_ && to_do_queue_.empty()) lock.Wait(to_do_);
        if (stop_) return;
        entry = to_do_queue_.front();
        to_do_queue_.pop_front();
      }
      try {
        work_(*entry->piece, index);
      } catch (...) {
        entry->failure = std::current_exception();
      }
      {
        MutexLock lock(mutex_);
        SetReady(*entry);
      }
      done_.notify_all();
    }
  }

  // The owner's own.
  const Work work_;
  const std::size_t ahead_per_helper_;
  std::deque<Entry> queued_;  // in the order added
  std::vector<std::unique_ptr<Piece>> spare_;
  std::vector<std::thread> helpers_;  // started and joined by the owner

  Mutex mutex_;
  std::condition_variable to_do_;  // a piece to do, or stop
  std::condition_variable done_;   // a piece is done (its `ready` set)
  std::deque<Entry*> to_do_queue_ GUARDED_BY(mutex_);
  bool stop_ GUARDED_BY(mutex_) = false;
};

}  // namespace rtl
