#include "io/container_pipeline.h"

#include <new>

namespace orvek {

bool OwnedBytes::Allocate(uint32_t size) {
    if (bytes != nullptr && capacity >= size) return true;
    bytes.reset(new (std::nothrow) uint8_t[size]);
    capacity = bytes != nullptr ? size : 0;
    return bytes != nullptr;
}

void PackTask::Run(DeflateCodec& codec) {
    result = codec.CompressBlock(output.bytes.get(), output.capacity, input.bytes.get(), fill, level, packedSize);
}

void InflateTask::Run(DeflateCodec& codec) {
    uint32_t produced = 0;
    inflated = codec.UncompressBlock(unpacked.bytes.get(), unpackedSize, packed.bytes.get(), storedSize, produced) ==
                   kDeflateOk &&
               produced == unpackedSize;
}

std::unique_ptr<ContainerPipeline> ContainerPipeline::Start(unsigned workers, uint32_t containerSize,
                                                            uint32_t packCapacity) {
    std::unique_ptr<ContainerPipeline> pipeline(new (std::nothrow) ContainerPipeline);
    if (pipeline == nullptr) return nullptr;
    pipeline->m_pool = WorkerPool::Start(workers);
    if (pipeline->m_pool == nullptr) return nullptr;
    pipeline->m_containerSize = containerSize;
    pipeline->m_packCapacity = packCapacity;
    pipeline->m_limit = size_t{kTasksPerWorker} * pipeline->m_pool->Workers();
    return pipeline;
}

std::unique_ptr<PackTask> ContainerPipeline::SparePack() {
    std::unique_ptr<PackTask> task;
    if (!m_sparePacks.empty()) {
        task = std::move(m_sparePacks.back());
        m_sparePacks.pop_back();
    } else {
        task.reset(new (std::nothrow) PackTask);
    }
    if (task == nullptr || !task->input.Allocate(m_containerSize) || !task->output.Allocate(m_packCapacity)) {
        if (task != nullptr) m_sparePacks.push_back(std::move(task));
        return nullptr;
    }
    return task;
}

void ContainerPipeline::SendPack(std::unique_ptr<PackTask> task) {
    m_pool->Submit(task.get());
    m_packs.push_back(std::move(task));
}

void ContainerPipeline::RetireOldestPack() {
    m_sparePacks.push_back(std::move(m_packs.front()));
    m_packs.pop_front();
}

void ContainerPipeline::RestartAhead(uint64_t position) {
    while (!m_ahead.empty()) {
        m_pool->Withdraw(m_ahead.front().get());
        m_spareInflates.push_back(std::move(m_ahead.front()));
        m_ahead.pop_front();
    }
    m_nextAhead = position;
    m_aheadStopped = false;
}

std::unique_ptr<InflateTask> ContainerPipeline::TakeAhead(uint64_t position) {
    if (m_ahead.empty() || m_ahead.front()->position != position) return nullptr;
    std::unique_ptr<InflateTask> task = std::move(m_ahead.front());
    m_ahead.pop_front();
    m_pool->Wait(task.get());
    return task;
}

std::unique_ptr<InflateTask> ContainerPipeline::SpareInflate() {
    std::unique_ptr<InflateTask> task;
    if (!m_spareInflates.empty()) {
        task = std::move(m_spareInflates.back());
        m_spareInflates.pop_back();
    } else {
        task.reset(new (std::nothrow) InflateTask);
    }
    if (task == nullptr || !task->packed.Allocate(m_packCapacity) || !task->unpacked.Allocate(m_packCapacity)) {
        if (task != nullptr) m_spareInflates.push_back(std::move(task));
        return nullptr;
    }
    return task;
}

void ContainerPipeline::SendAhead(std::unique_ptr<InflateTask> task, uint64_t span) {
    task->position = m_nextAhead;
    m_nextAhead += span;
    m_pool->Submit(task.get());
    m_ahead.push_back(std::move(task));
}

void ContainerPipeline::RetireAhead(std::unique_ptr<InflateTask> task) {
    if (task != nullptr) m_spareInflates.push_back(std::move(task));
}

}  // namespace orvek
