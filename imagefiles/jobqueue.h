// JobQueue: jobs run on a fixed set of worker threads of a thread manager through a bounded
// number of job slots, so that a producer reading jobs from a file runs ahead of the workers
// by at most that many jobs. A slot cycles free (getFreeSlot) -> pending (submit) -> running
// (taken by a worker) -> free; jobs are counted in job groups that can be waited for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/locks.h"
#include "foundation/memory.h"
#include "foundation/threadmanager.h"

// A queue of ints with a fixed capacity: push waits while it is full, pop while it is empty.
class BoundedIntQueue {
 public:
  explicit BoundedIntQueue(int capacity);
  BoundedIntQueue(const BoundedIntQueue&) = delete;
  BoundedIntQueue& operator=(const BoundedIntQueue&) = delete;

  void push(int value);
  int pop();
  int capacity() const { return capacity_; }

 private:
  // A counting semaphore (at most 0x7FFFFFFF).
  class Semaphore {
   public:
    explicit Semaphore(int initial) : count_(initial) {}
    void acquire();
    void release();

   private:
    std::mutex mutex_;
    std::condition_variable available_;
    int count_;
  };

  int capacity_;
  int head_ = 0;
  int count_ = 0;
  std::unique_ptr<int[]> items_;
  TUtils::CriticalSection lock_;
  Semaphore itemCount_;
  Semaphore freePlaces_;
};

// Jobs counted together: the pending count rises with every submit and falls with every
// finished job; done is set when it reaches 0.
struct JobGroup {
  std::atomic<int> pending{0};
  TUtils::Event done{false};
};

class JobQueue : public TUtils::ThreadProcedure {
 public:
  JobQueue();
  // Stops workers that are still running, then frees the slots and queues.
  virtual ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // The worker loop for the thread index handed over as the parameter.
  void run(void* threadIndex) override;
  const char* getThreadName() override { return nullptr; }
  // The work of one job, on a worker thread.
  virtual void processJob(int threadIndex, int slot, uint64_t data) = 0;

  // Only while the queue is not started (else false): a manager replaces the current one
  // (which is deleted when owned) and is not owned; null makes an owned default manager
  // unless one is owned already.
  bool setThreadManager(TUtils::ThreadManager* manager);
  // Raises the use count; the first start makes the slots (threadCount + 1 at least;
  // threadCount below 1: the default count) and starts one worker per thread. Answers
  // whether the queue was idle before.
  bool start(int threadCount, int capacity);
  // Lowers the use count; the last stop ends every worker and waits for it. Answers
  // whether this call ended the workers.
  bool stop();

  // A free slot; waits while every slot is taken.
  int getFreeSlot();
  // Hands the slot's job to the workers, counted in group (null: the default group).
  void submit(JobGroup* group, int slot, uint64_t data);
  // Gives back a slot that was taken but not submitted.
  void releaseSlot(int slot);
  // Waits until every job of the group (null: the default group) has finished.
  void wait(JobGroup* group);

  int capacity() const { return capacity_; }
  // Workers started and not yet ended.
  int workerCount() const { return runningWorkers_.load(); }

 private:
  struct Slot {
    uint64_t data = 0;
    JobGroup* group = nullptr;
  };

  void threadProc(int threadIndex);

  int useCount_ = 0;
  std::atomic<int> runningWorkers_{0};
  TUtils::Event doneEvent_{false};
  TUtils::CriticalSection lock_;
  JobGroup defaultGroup_;
  int capacity_ = 0;
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<BoundedIntQueue> freeSlots_;
  std::unique_ptr<BoundedIntQueue> pendingJobs_;
  bool ownsThreadManager_ = false;
  TUtils::ThreadManager* threadManager_ = nullptr;
};
