/*
 * Moves container packing and inflating between the host's thread and a worker pool through two
 * rings of reusable tasks. For writing, SparePack gives a task with its buffers, SendPack submits
 * it, and the task stays in its ring until retired, which keeps the containers in file order. For
 * reading, SpareInflate and SendAhead do the same, and AheadAt offers the front task once its
 * result is there. Where a task has not started, the host can take it back and run it with its own
 * codec instead of waiting.
 */
#include "io/container_pipeline.h"

#include <algorithm>
#include <new>

#include "io/file_format.h"

namespace orvek {

// A block that is large enough is kept, so a reused task allocates nothing. Growing does not carry
// the old contents over, and a failure leaves null bytes with capacity 0.
bool OwnedBytes::Allocate(uint32_t size) {
    if (bytes != nullptr && capacity >= size) return true;
    bytes.reset(new (std::nothrow) uint8_t[size]);
    capacity = bytes != nullptr ? size : 0;
    return bytes != nullptr;
}

void PackTask::Run(DeflateCodec& codec) {
    result = codec.CompressBlock(output.bytes.get(), output.capacity, input.bytes.get(), fill, level, packedSize);
}

// A straddling object's rest longer than this leaves the payload to the
// reader's own judging.
constexpr uint32_t kFirstObjectSearched = 4096;

void InflateTask::Run(DeflateCodec& codec) {
    // Bytes that cannot be had leave the container to the reader's own
    // path, which meets the same end or failure in its stream.
    judged = false;
    // Cleared before the read, since a reused task would otherwise still show its previous
    // container's result when the read fails.
    inflated = false;
    if (source != nullptr && !source->ReadAt(storedAt, packed.bytes.get(), storedSize + padding)) return;
    uint32_t produced = 0;
    // The capacity passed is unpackedSize, so a longer stream fails in the codec; a shorter one
    // fails the comparison with produced.
    inflated = codec.UncompressBlock(unpacked.bytes.get(), unpackedSize, packed.bytes.get(), storedSize, produced) ==
                   kDeflateOk &&
               produced == unpackedSize;
    judged = inflated && judge && GuessFirstObject(unpacked.bytes.get(), unpackedSize, kFirstObjectSearched, judgedFrom);
    if (judged) earlier = RunOfEarlierObjects(unpacked.bytes.get(), judgedFrom, unpackedSize, target, canMessagesV1);
}

template <typename Task>
bool TaskRing<Task>::Create(size_t slots) {
    m_tasks.reset(new (std::nothrow) std::unique_ptr<Task>[slots]);
    if (m_tasks == nullptr) return false;
    for (size_t i = 0; i < slots; ++i) {
        m_tasks[i].reset(new (std::nothrow) Task);
        if (m_tasks[i] == nullptr) return false;
    }
    // Set only once every task exists: after a failure the ring has 0 slots, counts as full and
    // gives out no task.
    m_slots = slots;
    return true;
}

std::unique_ptr<ContainerPipeline> ContainerPipeline::Start(unsigned workers, uint32_t containerSize,
                                                            uint32_t packCapacity) {
    std::unique_ptr<ContainerPipeline> pipeline(new (std::nothrow) ContainerPipeline);
    if (pipeline == nullptr) return nullptr;
    const size_t slots = size_t{kTasksPerWorker} * std::max(workers, 1u);
    if (!pipeline->m_packs.Create(slots) || !pipeline->m_ahead.Create(slots)) return nullptr;
    pipeline->m_leftSlots = std::max(workers, 1u);
    pipeline->m_leftRunning.reset(new (std::nothrow) std::unique_ptr<InflateTask>[pipeline->m_leftSlots]);
    if (pipeline->m_leftRunning == nullptr) return nullptr;
    for (size_t i = 0; i < pipeline->m_leftSlots; ++i) {
        pipeline->m_leftRunning[i].reset(new (std::nothrow) InflateTask);
        if (pipeline->m_leftRunning[i] == nullptr) return nullptr;
    }
    // The queue has room for both rings at once: 3 workers give 6 slots per ring and 12 places.
    pipeline->m_pool = WorkerPool::Start(workers, 2 * slots);
    if (pipeline->m_pool == nullptr) return nullptr;
    pipeline->m_containerSize = containerSize;
    pipeline->m_packCapacity = packCapacity;
    return pipeline;
}

PackTask* ContainerPipeline::SparePack() {
    PackTask* task = m_packs.Next();
    if (task == nullptr || !task->input.Allocate(m_containerSize) || !task->output.Allocate(m_packCapacity))
        return nullptr;
    return task;
}

void ContainerPipeline::SendPack() {
    m_pool->Submit(m_packs.Next());
    m_packs.Push();
}

bool ContainerPipeline::PackOneOnHost(DeflateCodec& hostCodec) {
    for (size_t i = 0; i < m_packs.Count(); ++i) {
        PackTask* task = m_packs.At(i);
        // Tried from the oldest on. The task keeps its place in the ring, so the order of writing
        // does not change.
        if (m_pool->TakeBack(task)) {
            task->Run(hostCodec);
            return true;
        }
    }
    return false;
}

PackTask* ContainerPipeline::TakeBackNewestPack() {
    if (m_packs.Count() == 0) return nullptr;
    PackTask* newest = m_packs.At(m_packs.Count() - 1);
    m_pool->Withdraw(newest);
    // Only the count drops; the task object stays in its slot, so the returned pointer remains
    // usable.
    m_packs.PopBack();
    return newest;
}

void ContainerPipeline::DropPacks() {
    while (PackTask* task = m_packs.Front()) {
        m_pool->Withdraw(task);
        m_packs.Pop();
    }
}

void ContainerPipeline::RestartAhead(uint64_t position) {
    while (InflateTask* task = m_ahead.Front()) {
        if (!m_pool->TakeBack(task) && !m_pool->Finished(task)) {
            // Running: traded for a task object no worker holds, so that the
            // reader need not wait for a container it no longer wants.
            size_t idle = 0;
            while (idle < m_leftSlots && !m_pool->Finished(m_leftRunning[idle].get())) ++idle;
            // After the swap the running task lives in m_leftRunning, and the Pop below frees a
            // slot whose task no worker touches.
            if (idle < m_leftSlots)
                m_ahead.FrontSlot().swap(m_leftRunning[idle]);
            else
                m_pool->Wait(task);
        }
        m_ahead.Pop();
    }
    m_nextAhead = position;
    m_aheadStopped = false;
    // Limit and target change together and only here, so LimitNextRun does not affect a run
    // already under way.
    m_limit = m_nextLimit;
    m_target = m_nextTarget;
}

void ContainerPipeline::DropUnstartedAhead() {
    // Tasks start in queue order, so those not started are the newest.
    while (m_ahead.Count() != 0) {
        InflateTask* newest = m_ahead.At(m_ahead.Count() - 1);
        if (!m_pool->TakeBack(newest)) return;
        // With containers at 100, 200 and 300 of which only the first has started, 300 and then
        // 200 are taken back, and reading ahead resumes at 200.
        m_nextAhead = newest->position;
        m_ahead.PopBack();
    }
}

InflateTask* ContainerPipeline::AheadAt(uint64_t position, DeflateCodec& hostCodec) {
    InflateTask* task = m_ahead.Front();
    if (task == nullptr || task->position != position) return nullptr;
    if (m_pool->Finished(task)) return task;
    if (m_pool->TakeBack(task))
        task->Run(hostCodec);
    else
        m_pool->Wait(task);
    return task;
}

InflateTask* ContainerPipeline::SpareInflate() {
    InflateTask* task = m_ahead.Next();
    // Asked for each time because a restart may have traded in a task that has no buffers yet.
    if (task == nullptr || !task->packed.Allocate(m_packCapacity + format::kMostPadding) ||
        !task->unpacked.Allocate(m_packCapacity))
        return nullptr;
    return task;
}

bool ContainerPipeline::UnstartedNeededSoon() const {
    // The pool starts tasks in queue order, so that those not taken are
    // the newest of the ring.
    const size_t queued = std::min(m_ahead.Count(), m_pool->Queued());
    // With 5 tasks in the ring, 2 queued and 4 workers, the oldest one waiting has index 3, which
    // is below 4: needed soon.
    return m_ahead.Count() - queued < m_pool->Workers();
}

void ContainerPipeline::SendAhead(uint64_t span) {
    InflateTask* task = m_ahead.Next();
    task->position = m_nextAhead;
    m_nextAhead += span;
    // Asked before the task counts: it is then the oldest one not taken
    // where no other waits.
    const bool soon = UnstartedNeededSoon();
    m_pool->Submit(task, soon);
    m_ahead.Push();
}

void ContainerPipeline::PopAhead() {
    m_ahead.Pop();
    // A pop brings each waiting task one place nearer. With 2 workers, 3 tasks and 1 queued, 2 < 2
    // fails before the pop, but 1 < 2 holds after it, so a worker is woken now.
    if (m_pool->Queued() != 0 && UnstartedNeededSoon()) m_pool->WakeForQueued();
}

}  // namespace orvek
