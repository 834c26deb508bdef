// Time seeking: jump to the last index entry before the target, then read
// forward until an object at or after the target turns up, and hold it in the
// seek buffer so that the next peek and read return it.
#include <algorithm>
#include <cstring>

#include "core/kt_file.h"
#include "objects/type_table.h"
#include "objects/variable_layouts.h"

namespace orvek {
namespace {

// Reports progress and says whether the host asked to stop.
class SeekProgress {
public:
    SeekProgress(KTSeekProgressCallback callback, void* userData, WORD interval, uint32_t objectCount)
        : m_callback(callback),
          m_userData(userData),
          m_interval(interval),
          m_factor(objectCount != 0 ? 1.0 / objectCount : 0.0) {
        Restart();
    }

    bool Enabled() const { return m_callback != nullptr; }

    // Calls the host unconditionally; true when it wants the seek to stop.
    // The count adds up over the seeks of one handle and the index's steps
    // are estimates, so the fraction can pass 1: the host is promised 0 to 1.
    bool Report(uint32_t objectsRead) {
        return m_callback(m_userData, static_cast<float>(std::min(1.0, objectsRead * m_factor))) != 0;
    }

    // Calls the host once the interval has passed since the last call.
    bool ReportWhenDue(uint32_t objectsRead) {
        if (platform::MonotonicMilliseconds() <= m_deadline) return false;
        bool stop = Report(objectsRead);
        Restart();
        return stop;
    }

private:
    void Restart() { m_deadline = platform::MonotonicMilliseconds() + m_interval; }

    KTSeekProgressCallback m_callback;
    void* m_userData;
    WORD m_interval;
    double m_factor;
    uint64_t m_deadline = 0;
};

// Runs an action when the scope it guards ends, on every path out of it.
template <typename Action>
class OnScopeEnd {
public:
    explicit OnScopeEnd(Action action) : m_action(action) {}
    ~OnScopeEnd() { m_action(); }
    OnScopeEnd(const OnScopeEnd&) = delete;
    OnScopeEnd& operator=(const OnScopeEnd&) = delete;

private:
    Action m_action;
};

}  // namespace

ReadPosition YKTFile::CurrentReadPosition() const {
    uint32_t offset = m_unpackCache != nullptr ? m_unpackCache->Position() : 0;
    return ReadPosition{m_streamPosition, offset, 0};
}

void YKTFile::ReleaseHeldObject() {
    if (!m_objectHeld) return;
    auto* held = reinterpret_cast<ObjectHeader*>(m_seekBuffer.Buffer());
    if (const ObjectTypeRow* row = TypeRowFor(held->objectType)) row->free(*this, held);
    m_objectHeld = false;
}

void YKTFile::PositionNear(uint64_t target) {
    ReadPosition start = m_firstObjectPosition;
    uint64_t intervalEnd = UINT64_MAX;  // the container of the entry behind the target
    for (const TimeIndexEntry& entry : m_timeIndex) {
        if (entry.timestamp >= target) {
            intervalEnd = entry.position.containerPosition;
            break;
        }
        m_statistics.objectsRead += m_indexInterval;
        start = entry.position;
    }
    // With workers, the containers of the interval inflate at once, and
    // none behind it, which the seek would not need and which would keep
    // the workers from the next seek's containers. The bound holds until
    // the seek ends (SeekTimeInternal), also where the reading ahead starts
    // over inside the interval.
    LimitReadAhead(intervalEnd, target);
    // Where the interval reaches past its first container, the workers wake
    // and, where the file gives positional reads, get the containers
    // behind the first at once, to inflate while the read cache is loaded;
    // an interval inside one container leaves them asleep.
    if (intervalEnd != start.containerPosition) {
        RouseWorkers();
        QueueIntervalAhead(start.containerPosition);
    }
    if (!PositionAt(start)) PositionAt(m_firstObjectPosition);
}

void YKTFile::PositionNearThroughProvider(uint64_t target) {
    ILoggingSeek* seek = nullptr;
    if (FAILED(m_stream->QueryInterface(IID_ILoggingSeek, reinterpret_cast<void**>(&seek))) || seek == nullptr)
        return;  // the provider cannot seek: the reader stays where it is
    VARIANT time;
    std::memset(&time, 0, sizeof time);
    time.vt = VT_UI8;
    time.ullVal = target;
    if (SUCCEEDED(seek->SeekTime(time))) {
        DWORD objectsRead = 0xFFFFFFFFu;
        if (SUCCEEDED(seek->GetObjectsRead(&objectsRead)) && objectsRead != 0xFFFFFFFFu)
            m_statistics.objectsRead = objectsRead;
    }
    seek->Release();
}

bool YKTFile::ReadAheadIntoSeekBuffer(const ObjectHeader& header) {
    // The buffer holds the host structure of the object, which for the types
    // with members is larger than what the file stores, and at least a whole
    // 32-byte header, so that the time of a shorter object reads as zero
    // rather than from beyond it. A size that cannot be had ends the seek.
    const ObjectTypeRow* row = TypeRowFor(header.objectType);
    uint64_t needed = std::max<uint64_t>(header.objectSize, format::kHeaderSize);
    if (row != nullptr) needed = std::max<uint64_t>(needed, row->size(&header));
    // A size the rest of the file cannot back is damage, found before the
    // buffer is grown for it.
    const uint64_t body = header.objectSize > format::kBaseHeaderSize ? header.objectSize - format::kBaseHeaderSize : 0;
    if (!ObjectBytesMayFollow(body)) return false;
    if (needed > m_seekBuffer.Capacity() && !m_seekBuffer.Reserve(needed)) return false;
    // Zeroed behind the base header, as a host's fresh structure would be:
    // the readers of foreign variants leave fields they do not find alone.
    // Only the fixed part needs it: a body stored whole is read over the
    // rest, members live elsewhere, and a damaged size of gigabytes must not
    // be touched before its read fails.
    const variable::Layout* layout = variable::LayoutForType(header.objectType);
    const uint64_t fixedPart = std::max<uint64_t>(format::kHeaderSize, layout != nullptr ? layout->hostSize : 0);
    std::memset(m_seekBuffer.Buffer(), 0, static_cast<size_t>(std::min(needed, fixedPart)));
    std::memcpy(m_seekBuffer.Buffer(), &header, format::kBaseHeaderSize);
    return ReadObjectInternal(reinterpret_cast<ObjectHeader*>(m_seekBuffer.Buffer())) != 0;
}

bool YKTFile::PassOverEarlierInPayload(uint64_t target) {
    // The forward read after positioning runs over thousands of objects, and
    // all but the last are only looked at for their time: those that
    // qualify (io/earlier_objects.h) are judged where they lie, as many in
    // a row as qualify, and everything else goes the way of the host's
    // read. A worker that inflated the payload for this seek may have
    // judged it already, from the place the reader now stands at.
    if (m_unpackCache == nullptr) return false;
    const uint32_t begin = m_unpackCache->Position();
    const JudgedPayload& judged = m_judgedPayload;
    const EarlierObjects run =
        judged.container == m_streamPosition && judged.target == target && judged.from == begin
            ? judged.earlier
            : RunOfEarlierObjects(m_unpackCache->Buffer(), begin, begin + m_unpackCache->Fill(), target,
                                  m_canMessagesFormatV1);
    if (run.end == begin) return false;
    m_statistics.objectsRead += run.counted;
    m_unpackCache->TakeInPlace(run.end - begin);
    return true;
}

BOOL YKTFile::SeekTimeInternal(uint64_t target, void* userData, KTSeekProgressCallback callback, WORD interval) {
    if (m_access != kAccessRead) return 0;
    // From a host function that a metadata enumeration calls: the seek
    // buffer still keeps the host's held object, and the enumeration's own
    // reads would be answered by a new one.
    if (m_sideReads != 0) return 0;
    ReleaseHeldObject();
    // Whichever way the seek ends, the reading ahead is no longer bound to
    // its interval, and what it queued behind the held object is dropped.
    const OnScopeEnd endOfSeek([this] { EndSeekReadAhead(); });

    if (HasCaches())
        PositionNear(target);
    else
        PositionNearThroughProvider(target);

    SeekProgress progress(callback, userData, interval, m_statistics.objectCount);
    if (progress.Enabled() && progress.Report(m_statistics.objectsRead)) return 0;

    while (!m_objectHeld) {
        if (PassOverEarlierInPayload(target)) {
            if (progress.Enabled() && progress.ReportWhenDue(m_statistics.objectsRead)) return 0;
            continue;
        }
        // Where the next object starts, so that a restore point taken while
        // it is held returns to it.
        ReadPosition objectStart = CurrentReadPosition();
        ObjectHeader header;
        if (!PeekHeader(&header)) break;
        if (!ReadAheadIntoSeekBuffer(header)) break;
        auto* object = reinterpret_cast<ObjectHeader*>(m_seekBuffer.Buffer());
        const auto* timed = reinterpret_cast<const ObjectHeader32*>(object);
        if (format::NanosecondsOf(timed->timestamp, timed->flags) >= target) {
            // The read counted it; the host's read of the held object will.
            if (object->objectType != format::kTypeIndex) --m_statistics.objectsRead;
            m_objectHeld = true;
            m_heldObjectPosition = objectStart;
        } else if (const ObjectTypeRow* row = TypeRowFor(object->objectType)) {
            row->free(*this, object);
        }
        if (progress.Enabled() && progress.ReportWhenDue(m_statistics.objectsRead)) return m_objectHeld;
    }
    if (progress.Enabled()) progress.Report(m_statistics.objectsRead);
    return m_objectHeld;
}

}  // namespace orvek
