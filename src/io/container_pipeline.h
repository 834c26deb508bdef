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
// buffers of about a container.
#ifndef ORVEK_IO_CONTAINER_PIPELINE_H
#define ORVEK_IO_CONTAINER_PIPELINE_H

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "io/worker_pool.h"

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
    OwnedBytes packed;
    OwnedBytes unpacked;
    bool inflated = false;  // the stream checked out and filled unpackedSize exactly

    void Run(DeflateCodec& codec) override;
};

class ContainerPipeline {
public:
    static constexpr unsigned kTasksPerWorker = 2;
    // Positions recorded while a container's start is not yet known carry
    // this bit and the container's sequence number (real positions stay
    // below 2^63, see PositionAt).
    static constexpr uint64_t kPendingPosition = uint64_t{1} << 63;

    // Null when no worker can be started.
    static std::unique_ptr<ContainerPipeline> Start(unsigned workers, uint32_t containerSize, uint32_t packCapacity);

    // ---- writing
    bool PacksPending() const { return !m_packs.empty(); }
    bool PackQueueFull() const { return m_packs.size() >= m_limit; }
    // A task with buffers for one container, or null without memory.
    std::unique_ptr<PackTask> SparePack();
    void SendPack(std::unique_ptr<PackTask> task);
    PackTask* OldestPack() { return m_packs.empty() ? nullptr : m_packs.front().get(); }
    void RetireOldestPack();

    // ---- reading ahead
    bool AheadFull() const { return m_ahead.size() >= m_limit; }
    bool AheadStopped() const { return m_aheadStopped; }
    uint64_t NextAhead() const { return m_nextAhead; }
    // Drops every task read ahead and goes on from position.
    void RestartAhead(uint64_t position);
    // No more containers are read ahead until the next restart.
    void StopAhead() { m_aheadStopped = true; }
    // The task of the container at position, finished, when it is the next
    // one read ahead; else null. Taken out of the queue: give it back with
    // RetireAhead.
    std::unique_ptr<InflateTask> TakeAhead(uint64_t position);
    std::unique_ptr<InflateTask> SpareInflate();
    // Queues the container that starts at NextAhead and spans next bytes.
    void SendAhead(std::unique_ptr<InflateTask> task, uint64_t span);
    void RetireAhead(std::unique_ptr<InflateTask> task);

    WorkerPool& Pool() { return *m_pool; }

private:
    ContainerPipeline() = default;

    uint32_t m_containerSize = 0;
    uint32_t m_packCapacity = 0;
    size_t m_limit = 0;
    std::deque<std::unique_ptr<PackTask>> m_packs;
    std::vector<std::unique_ptr<PackTask>> m_sparePacks;
    std::deque<std::unique_ptr<InflateTask>> m_ahead;
    std::vector<std::unique_ptr<InflateTask>> m_spareInflates;
    uint64_t m_nextAhead = 0;
    bool m_aheadStopped = true;
    // Last, so that it goes first: its destructor waits for the tasks that
    // are running, which the lists above own.
    std::unique_ptr<WorkerPool> m_pool;
};

}  // namespace orvek

#endif
