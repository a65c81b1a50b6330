// The bounded job queue and its worker loop.
#include "imagefiles/jobqueue.h"

#include <cstdint>

#include "foundation/threadcount.h"

// ---- BoundedIntQueue ------------------------------------------------------------------------

void BoundedIntQueue::Semaphore::acquire() {
  std::unique_lock<std::mutex> hold(mutex_);
  available_.wait(hold, [this] { return count_ > 0; });
  count_--;
}

void BoundedIntQueue::Semaphore::release() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (count_ < 0x7FFFFFFF) count_++;
  }
  available_.notify_one();
}

BoundedIntQueue::BoundedIntQueue(int capacity)
    : capacity_(capacity > 0 ? capacity : 1),
      items_(new int[size_t(capacity_)]),
      itemCount_(0),
      freePlaces_(capacity_) {}

void BoundedIntQueue::push(int value) {
  // The place is claimed before lock_ is taken: waiting with the lock held would keep pop from
  // ever making room.
  freePlaces_.acquire();
  {
    TUtils::CriticalSectionLock hold(&lock_);
    // Wraps round the ring: capacity 4, head 3 and 2 items give (3 + 2) % 4 = place 1.
    items_[(head_ + count_) % capacity_] = value;
    count_++;
  }
  itemCount_.release();
}

int BoundedIntQueue::pop() {
  itemCount_.acquire();
  int value;
  {
    TUtils::CriticalSectionLock hold(&lock_);
    value = items_[head_];
    if (++head_ == capacity_) head_ = 0;
    count_--;
  }
  freePlaces_.release();
  return value;
}

// ---- JobQueue -----------------------------------------------------------------------------

JobQueue::JobQueue() = default;

JobQueue::~JobQueue() {
  while (useCount_ > 0) stop();
  if (ownsThreadManager_) TUtils::deleteDefaultThreadManager(threadManager_);
}

bool JobQueue::setThreadManager(TUtils::ThreadManager* manager) {
  TUtils::CriticalSectionLock hold(&lock_);
  if (useCount_ >= 1) return false;
  if (manager) {
    if (manager != threadManager_) {
      if (ownsThreadManager_) TUtils::deleteDefaultThreadManager(threadManager_);
      threadManager_ = manager;
      ownsThreadManager_ = false;
    }
  } else if (!ownsThreadManager_) {
    threadManager_ = TUtils::newDefaultThreadManager();
    ownsThreadManager_ = threadManager_ != nullptr;
  }
  return true;
}

bool JobQueue::start(int threadCount, int capacity) {
  if (threadCount < 1) threadCount = TUtils::getNumThreads();
  // One slot more than there are workers lets the producer fill a job while every worker is busy:
  // 8 threads with capacity 4 get 9.
  if (capacity < threadCount + 1) capacity = threadCount + 1;
  TUtils::CriticalSectionLock hold(&lock_);
  if (useCount_++ != 0) return false;
  // With an unchanged capacity the queues of the previous run are kept, so its slots must have
  // come back to freeSlots_ by then.
  if (capacity != capacity_) {
    capacity_ = capacity;
    slots_.reset(new Slot[size_t(capacity)]);
    freeSlots_.reset(new BoundedIntQueue(capacity));
    pendingJobs_.reset(new BoundedIntQueue(capacity));
    for (int i = 0; i < capacity; i++) freeSlots_->push(i);
  }
  if (!threadManager_) {
    threadManager_ = TUtils::newDefaultThreadManager();
    ownsThreadManager_ = threadManager_ != nullptr;
  }
  // Only workers that really started are counted, so that stop never waits for one that
  // does not exist.
  for (int i = 0; i < threadCount && threadManager_; i++) {
    // Counted before the thread starts, since it may run and leave threadProc before startJob
    // returns.
    runningWorkers_.fetch_add(1);
    if (threadManager_->startJob(this, reinterpret_cast<void*>(intptr_t(i))) != 0) runningWorkers_.fetch_sub(1);
  }
  return true;
}

bool JobQueue::stop() {
  TUtils::CriticalSectionLock hold(&lock_);
  if (useCount_ > 1) {
    useCount_--;
    return false;
  }
  if (useCount_ != 1) return false;
  useCount_ = 0;
  // Each -1 ends one worker. The queue is first in, first out, so jobs already submitted run
  // before it. lock_ stays held meanwhile, which makes start wait; threadProc itself does not take
  // it.
  while (runningWorkers_.load() != 0) {
    pendingJobs_->push(-1);
    WaitForSingleObject(doneEvent_.handle(), INFINITE);
  }
  return true;
}

int JobQueue::getFreeSlot() { return freeSlots_->pop(); }

void JobQueue::submit(JobGroup* group, int slot, uint64_t data) {
  if (!group) group = &defaultGroup_;
  // Counted before the push; a worker could otherwise finish the job first and take the count
  // below zero.
  group->pending.fetch_add(1);
  slots_[slot].data = data;
  slots_[slot].group = group;
  pendingJobs_->push(slot);
}

void JobQueue::releaseSlot(int slot) { freeSlots_->push(slot); }

// The count is tested again after each wake, because the event may still be set from an earlier
// time the group ran empty.
void JobQueue::wait(JobGroup* group) {
  if (!group) group = &defaultGroup_;
  while (group->pending.load() != 0) WaitForSingleObject(group->done.handle(), INFINITE);
}

void JobQueue::run(void* threadIndex) { threadProc(int(reinterpret_cast<intptr_t>(threadIndex))); }

void JobQueue::threadProc(int threadIndex) {
  for (;;) {
    const int slot = pendingJobs_->pop();
    if (slot < 0) break;
    const Slot job = slots_[slot];
    processJob(threadIndex, slot, job.data);
    // fetch_sub answers the count before it, so 1 means this was the group's last job.
    if (job.group->pending.fetch_sub(1) == 1) SetEvent(job.group->done.handle());
    freeSlots_->push(slot);
  }
  // Lowered before the event is set, so that stop finds the new count when it wakes.
  runningWorkers_.fetch_sub(1);
  SetEvent(doneEvent_.handle());
}
