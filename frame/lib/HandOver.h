#pragma once
// The hand-over queue of a page run: one worker posts records, the owning (main) thread applies
// them in slices, so a burst of records never stalls the event loop.
//
// The worker collects records in a batch of its own and hands a batch over when it is large or
// 10 ms old: one lock per batch, not per record. Only one worker thread may post at a time.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

// The longest slice of applying on the main thread before the event loop turns again.
inline constexpr std::chrono::milliseconds kHandOverSlice{15};

template <class T>
class THandOverQueue final {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kBatch = 1024;
  static constexpr std::chrono::milliseconds kBatchAge{10};

  THandOverQueue() = default;
  THandOverQueue(const THandOverQueue&) = delete;
  THandOverQueue& operator=(const THandOverQueue&) = delete;

  // Worker side: adds a record to the worker's batch.
  void Post(T&& item) {
    const auto now = Clock::now();
    if (batch_.empty()) {
      batch_.reserve(kBatch);
      batchStarted_ = now;
    }
    batch_.push_back(std::move(item));
    if (batch_.size() >= kBatch || now - batchStarted_ >= kBatchAge)
      Flush();
  }

  // Worker side: hands the pending batch over now (call it before the worker ends).
  void Flush() {
    if (batch_.empty())
      return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty())
      queue_.swap(batch_);
    else
      std::move(batch_.begin(), batch_.end(), std::back_inserter(queue_));
    batch_.clear();
  }

  // Owning side: applies records in order until `deadline` has passed (the clock is read every
  // 256 records); what is left stays queued, before what the worker queues meanwhile. Returns
  // true while records are left.
  template <class Apply>
  bool Drain(Apply&& apply, Clock::time_point deadline) {
    std::vector<T> work;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      work.swap(queue_);
    }
    std::size_t applied = 0;
    while (applied < work.size()) {
      apply(work[applied++]);
      if (applied % 256 == 0 && Clock::now() >= deadline)
        break;
    }
    if (applied == work.size())
      return false;
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.insert(queue_.begin(), std::make_move_iterator(work.begin() + std::ptrdiff_t(applied)),
                  std::make_move_iterator(work.end()));
    return true;
  }

  // Owning side: applies everything handed over; returns how many.
  template <class Apply>
  std::size_t DrainAll(Apply&& apply) {
    std::vector<T> work;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      work.swap(queue_);
    }
    for (T& item : work)
      apply(item);
    return work.size();
  }

  // Records handed over and not yet applied (the worker's own batch not counted).
  std::size_t Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T> queue_;
  std::vector<T> batch_;   // the worker's only
  Clock::time_point batchStarted_;
};
