// ContainerPipeline: the containers of one file that are on the workers.
//
// Writing, a full write cache is handed over as a PackTask and the host
// fills the next container at once; the host's thread writes the packed
// containers to the stream strictly in the order they were filled, so the
// file is byte for byte the one a single thread writes. Reading, the
// containers behind the one being read are loaded and handed over as
// InflateTasks, and the reader takes each inflated payload when it arrives
// at its position; anything unexpected leaves the container to the usual
// path, which then fails or succeeds exactly as without workers.
//
// Only the host's thread calls the pipeline; the workers touch nothing but
// the buffers of the task they run. Memory is bounded by the worker count:
// at most kTasksPerWorker tasks of each kind per worker, each with two
// buffers of about a container, and one more inflate task per worker for
// those that a jump of the reader left running.
#ifndef ORVEK_IO_CONTAINER_PIPELINE_H
#define ORVEK_IO_CONTAINER_PIPELINE_H

#include <cstdint>
#include <memory>

#include "io/earlier_objects.h"
#include "io/worker_pool.h"
#include "platform/positional_reads.h"

namespace orvek {

// A block of bytes and its size, owned.
struct OwnedBytes {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t capacity = 0;

    bool Allocate(uint32_t size);
};

struct PackTask final : WorkerTask {
    uint64_t sequence = 0;  // the how-manieth container of the file
    int level = 0;
    OwnedBytes input;       // the payload, a former write cache buffer
    uint32_t fill = 0;
    OwnedBytes output;      // the zlib stream
    uint32_t packedSize = 0;
    int result = kDeflateOk;

    void Run(DeflateCodec& codec) override;
};

struct InflateTask final : WorkerTask {
    uint64_t position = 0;  // where the container starts in the stream
    uint32_t storedSize = 0;
    uint32_t unpackedSize = 0;
    // Where the stored bytes are fetched from by the task itself; without,
    // the reader put them into packed.
    const platform::PositionalReads* source = nullptr;
    uint64_t storedAt = 0;
    // The padding behind the stored bytes is fetched with them: a
    // container that the end of the file cuts inside its padding is not
    // complete, and the reader's own path, which reads the padding, fails
    // on it.
    uint32_t padding = 0;
    OwnedBytes packed;  // the stored bytes and the padding
    OwnedBytes unpacked;
    bool inflated = false;  // the stream checked out and filled unpackedSize exactly
    // For a container of a seek's interval the worker also judges the
    // payload for the seek, from where its first object seems to start
    // (io/earlier_objects.h): judged says it found such a place.
    bool judge = false;
    uint64_t target = 0;
    bool canMessagesV1 = false;
    bool judged = false;
    uint32_t judgedFrom = 0;
    EarlierObjects earlier;

    void Run(DeflateCodec& codec) override;
};

// A fixed number of task slots, used in order as a ring: the tasks in use
// are the Count() from the front. Allocates only when created.
template <typename Task>
class TaskRing {
public:
    bool Create(size_t slots);
    size_t Count() const { return m_count; }
    bool Full() const { return m_count == m_slots; }
    size_t Slots() const { return m_slots; }
    Task* Front() const { return m_count == 0 ? nullptr : m_tasks[m_head].get(); }
    // The i-th task in use from the front (i < Count()).
    Task* At(size_t i) const { return m_tasks[(m_head + i) % m_slots].get(); }
    // The slot of the front task, to trade the task for another.
    std::unique_ptr<Task>& FrontSlot() { return m_tasks[m_head]; }
    // The free slot behind those in use; null when all are in use.
    Task* Next() const { return Full() ? nullptr : m_tasks[(m_head + m_count) % m_slots].get(); }
    void Push() { ++m_count; }
    void Pop() {
        m_head = (m_head + 1) % m_slots;
        --m_count;
    }
    // Frees the newest task in use.
    void PopBack() { --m_count; }

private:
    std::unique_ptr<std::unique_ptr<Task>[]> m_tasks;
    size_t m_slots = 0;
    size_t m_head = 0;
    size_t m_count = 0;
};

class ContainerPipeline {
public:
    static constexpr unsigned kTasksPerWorker = 2;
    // Positions recorded while a container's start is not yet known carry
    // this bit and the container's sequence number (real positions stay
    // below 2^63, see PositionAt).
    static constexpr uint64_t kPendingPosition = uint64_t{1} << 63;

    // Null when no worker can be started. Nothing allocates after the
    // start but the tasks' buffers, each once, and no call throws.
    static std::unique_ptr<ContainerPipeline> Start(unsigned workers, uint32_t containerSize, uint32_t packCapacity);

    WorkerPool& Pool() { return *m_pool; }

    // ---- writing: the packs handed over, oldest first
    bool PacksPending() const { return m_packs.Count() != 0; }
    bool PackQueueFull() const { return m_packs.Full(); }
    // The task the next full cache goes into, with its buffers; null when
    // the queue is full or there is no memory for them.
    PackTask* SparePack();
    // Hands the task SparePack gave to the workers.
    void SendPack();
    PackTask* OldestPack() const { return m_packs.Front(); }
    // Packs the oldest container no worker has started with the host's
    // codec, so that a host that would wait works instead; false when every
    // one has started.
    bool PackOneOnHost(DeflateCodec& hostCodec);
    void RetireOldestPack() { m_packs.Pop(); }
    // Takes back the pack handed over last, waiting for a worker that runs
    // it; null when none is pending. The caller then owns its buffers'
    // contents until the next SparePack.
    PackTask* TakeBackNewestPack();
    // Drops every pending pack unwritten, waiting for those running.
    void DropPacks();

    // ---- reading ahead: the containers behind the reader, in file order
    bool AheadFull() const { return m_ahead.Full(); }
    // Room for half the containers that may be read ahead: worth the stream
    // moves that reading behind the read cache costs.
    bool AheadRoomForMany() const { return 2 * m_ahead.Count() <= m_ahead.Slots(); }
    bool AheadStopped() const { return m_aheadStopped; }
    uint64_t NextAhead() const { return m_nextAhead; }
    // Drops every container read ahead and goes on from position, up to
    // the limit set for this run (none: to the end).
    void RestartAhead(uint64_t position);
    // The runs from the next restart on read ahead no container that starts
    // behind last, until another limit is set; a limit is a seek's
    // interval, whose containers are judged for its target on the workers.
    void LimitNextRun(uint64_t last, uint64_t target) {
        m_nextLimit = last;
        m_nextTarget = target;
    }
    uint64_t AheadLimit() const { return m_limit; }
    bool Seeking() const { return m_limit != UINT64_MAX; }
    uint64_t SeekTarget() const { return m_target; }
    // No more containers are read ahead until the next restart.
    void StopAhead() { m_aheadStopped = true; }
    // The finished task of the container at position when it is the next
    // one read ahead, else null. It stays in front until PopAhead. One that
    // no worker has started yet is inflated with the host's codec rather
    // than waited for.
    InflateTask* AheadAt(uint64_t position, DeflateCodec& hostCodec);
    void PopAhead();
    // Whether the first container read ahead starts at position.
    bool AheadStartsAt(uint64_t position) const {
        const InflateTask* front = m_ahead.Front();
        return front != nullptr && front->position == position;
    }
    // Takes back, newest first, the containers read ahead that no worker
    // has started; the reading ahead goes on from the first of them.
    void DropUnstartedAhead();
    // The task for the container at NextAhead, with its buffers; null when
    // the queue is full or there is no memory.
    InflateTask* SpareInflate();
    // Hands the task SpareInflate gave to the workers; the container spans
    // span bytes of the stream.
    void SendAhead(uint64_t span);

private:
    ContainerPipeline() = default;
    // Whether the oldest container read ahead that no worker has taken yet
    // is among the next Workers() the reader meets. Only then is a sleeping
    // worker woken for it: one further behind waits for a worker back from
    // its task, or for the reader to come nearer, and the worker then woken
    // passes wake-ups on for all that wait (worker_pool.h). The reader, who
    // pays for each wake-up, pays for one every few containers rather than
    // one each, and each container still has the time of several to inflate.
    bool UnstartedNeededSoon() const;

    uint32_t m_containerSize = 0;
    uint32_t m_packCapacity = 0;
    TaskRing<PackTask> m_packs;
    TaskRing<InflateTask> m_ahead;
    // Tasks that a restart took out of the queue while a worker ran them:
    // the restart does not wait for them, and their objects come back into
    // the queue's slots once they are done. One per worker at most.
    std::unique_ptr<std::unique_ptr<InflateTask>[]> m_leftRunning;
    size_t m_leftSlots = 0;
    uint64_t m_nextAhead = 0;
    bool m_aheadStopped = true;
    uint64_t m_limit = UINT64_MAX;
    uint64_t m_nextLimit = UINT64_MAX;
    uint64_t m_target = 0;
    uint64_t m_nextTarget = 0;
    // Last, so that it goes first: its destructor waits for the tasks that
    // are running, which the rings above own.
    std::unique_ptr<WorkerPool> m_pool;
};

}  // namespace orvek

#endif
