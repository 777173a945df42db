// A mutex and its lock that clang's thread-safety analysis (-Wthread-safety)
// can follow, and the annotations that name what a mutex guards: a field
// written `bool stop_ GUARDED_BY(mutex_);` and touched without the lock held
// is a compile error in that build. Other compilers see no annotations.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define ORLENDA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORLENDA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) ORLENDA_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY ORLENDA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(mutex) ORLENDA_THREAD_ANNOTATION(guarded_by(mutex))
#define REQUIRES(...) ORLENDA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ORLENDA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ORLENDA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) ORLENDA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace rtl {

// std::mutex, named a capability for the analysis.
class CAPABILITY("mutex") Mutex {
 public:
  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope. Wait releases it while it waits on `cv` and
// holds it again when it returns; the condition is checked by the caller in a
// loop (`while (!ready) lock.Wait(cv);`), where the analysis sees the lock
// held, which it does not in a predicate passed to a wait.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Wait(std::condition_variable& cv) { cv.wait(lock_); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace rtl
