// The walk keeps to the writer's rules: after the statistics block, each
// region is a run of containers; their unpacked payloads, in order, are a
// run of objects that may cross from one container into the next but never
// out of the region. A damaged container is reported and the walk looks for
// the next container header behind it, so that one flipped bit gives one
// problem, not a hundred.
#include "file_walk.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "byte_source.h"
#include "bytes.h"
#include "frame_check.h"
#include "index_streams.h"
#include "members.h"
#include "stored_format.h"
#include "times.h"
#include "unpacked_room.h"

namespace orvek::cli {
namespace {

// The base header together with the container's own fields, 32 bytes in all; the stored payload
// starts right behind them.
constexpr size_t kContainerHeaders = sizeof(KTContainerHeader);
// The writer's container header is the 16-byte base header. The reader
// takes other sizes too but then finds the container's fields and payload
// elsewhere than a walk by the writer's layout would: only 16 is sound.
constexpr uint16_t kContainerHeaderSize = 16;
// Larger claims are damage rather than a container to unpack.
constexpr uint32_t kMaxUnpackedSize = 64u << 20;
// Past this many problems a file is reported as damaged without more detail.
constexpr size_t kMaxProblems = 50;

// Tail stands for bytes behind the comment region. Its objects are walked like the others, but no
// rule about their type applies.
enum class RegionKind { Data, Index, Comments, Tail };

const char* RegionName(RegionKind kind) {
    switch (kind) {
    case RegionKind::Data: return "data";
    case RegionKind::Index: return "index";
    case RegionKind::Comments: return "comment";
    case RegionKind::Tail: return "trailing";
    }
    return "";
}

std::string Number(uint64_t value) { return std::to_string(value); }

class Walker {
public:
    Walker(ByteSource& source, const WalkProgress& progress, const ObjectVisitor& visit)
        : m_source(source), m_progress(progress), m_visit(visit) {}

    WalkResult Run() {
        m_result.fileSize = m_source.Size();
        // Without a usable block there is no known start for the data, so the walk ends with the
        // problem ReadBlock reported.
        if (ReadBlock()) {
            PlanRegions();
            for (const auto& [kind, region] : m_regions) WalkRegion(kind, region);
            // Needs both the data and the index region walked: the index entries are checked
            // against the containers recorded on the way.
            CheckIndexStreams();
            CheckSummary();
        }
        // The final checks report offsets in the block and the index after the walk is over, so
        // the list is not yet in file order. The stable sort keeps problems at one offset in the
        // order they were found.
        std::stable_sort(m_result.problems.begin(), m_result.problems.end(),
                         [](const Problem& a, const Problem& b) { return a.offset < b.offset; });
        // Report lets in one problem more than the limit, as a sign that there are more. With 51
        // entries the list is cut to 50 and the closing note takes the offset of the fiftieth.
        if (m_result.problems.size() > kMaxProblems) {
            m_result.problems.resize(kMaxProblems);
            m_result.problems.push_back({m_result.problems.back().offset, std::nullopt, "further problems not listed"});
        }
        if (m_result.problems.empty()) {
            m_result.intactUpTo = m_result.fileSize;
            m_result.intactObjects = m_result.objects;
        }
        // A member is not moved by a plain return, hence the explicit move. It empties the result,
        // so a Walker is good for one Run.
        return std::move(m_result);
    }

private:
    // ---------------------------------------------------------- problems

    // Returns the problem as listed, or null past the listed ones.
    Problem* Report(uint64_t offset, std::string message, std::optional<uint32_t> payloadOffset = std::nullopt) {
        m_damaged = true;
        if (m_result.problems.size() > kMaxProblems) return nullptr;
        m_result.problems.push_back({offset, payloadOffset, std::move(message)});
        return &m_result.problems.back();
    }

    // ---------------------------------------------------------- statistics block

    bool ReadBlock() {
        std::vector<uint8_t> bytes;
        m_source.Read(0, KT_BLOCK_SIZE, bytes);
        if (bytes.size() < 8) {
            Report(0, "the file has " + Number(bytes.size()) + " bytes, too few for a statistics block");
            return false;
        }
        // Zeros stand in for the bytes a short file does not have, so that DecodeBlock can run
        // over the full length.
        uint8_t raw[KT_BLOCK_SIZE] = {};
        std::memcpy(raw, bytes.data(), bytes.size());
        KTFileStatisticsBlock block = DecodeBlock(raw);
        if (block.signature != KT_BLOCK_SIGNATURE) {
            Report(0, "no statistics block: the file does not start with \"LOGG\"");
            return false;
        }
        // The subtraction wraps for sizes below 8 and the cast turns that negative: 4 becomes -4
        // and is refused, as is 8 itself, and so is a size of 0x80000008 or slightly more.
        if (static_cast<int32_t>(block.blockSize - 8) <= 0) {
            Report(offsetof(KTFileStatisticsBlock, blockSize), "statistics block size " + Number(block.blockSize) +
                                                                    " is not valid");
            return false;
        }
        uint32_t taken = std::min(block.blockSize, KT_BLOCK_SIZE);
        // A block may be longer than the part decoded here; the file must then still hold all of
        // it, because the data region starts at blockSize.
        if (bytes.size() < taken || m_result.fileSize < block.blockSize) {
            Report(m_result.fileSize, "the file ends inside its statistics block of " + Number(block.blockSize) +
                                          " bytes");
            return false;
        }
        // A block shorter than 144 bytes holds only its first fields.
        std::memset(raw + taken, 0, KT_BLOCK_SIZE - taken);
        // Decoded a second time because the first pass may have read object bytes as fields behind
        // a short block. With a block size of 64, bytes 64 to 143 are now zero.
        m_result.block = DecodeBlock(raw);
        m_result.blockValid = true;
        if (m_result.block.compressionLevel > KT_MAX_COMPRESSION_LEVEL)
            Report(offsetof(KTFileStatisticsBlock, compressionLevel),
                   "compression level " + Number(m_result.block.compressionLevel) + " is above 9");
        return true;
    }

    // The regions the block names; a file that was never closed (or was
    // written before regions existed) is one data region to its end.
    void PlanRegions() {
        const KTFileStatisticsBlock& b = m_result.block;
        uint64_t start = b.blockSize;
        uint64_t end = m_result.fileSize;
        // Either field being set counts as closed; with both at 0, CheckSummary reports the file
        // as never closed.
        m_result.closed = b.fileSize != 0 || b.indexRegionPosition != 0;
        bool regions = b.apiNumber >= KT_API_WITH_INDEX_REGION && b.indexRegionPosition != 0;
        uint64_t commentSize = b.apiNumber >= KT_API_WITH_COMMENT_REGION ? b.commentRegionSize : 0;
        // Compared without sums, so that a damaged position cannot wrap.
        uint64_t limit = std::max(end, b.fileSize);
        // The limit is the larger of the real and the recorded size, so a cut file keeps its
        // planned regions and the cut is reported where it falls. With a limit of 1000, an index
        // at 900 of 200 bytes is refused, since only 100 are left. Each subtraction relies on the
        // test before it.
        if (regions && (b.indexRegionPosition < start || b.indexRegionPosition > limit ||
                        b.indexRegionSize > limit - b.indexRegionPosition ||
                        commentSize > limit - b.indexRegionPosition - b.indexRegionSize)) {
            Report(offsetof(KTFileStatisticsBlock, indexRegionPosition),
                   "the regions the statistics block names (from " + Number(b.indexRegionPosition) + ", " +
                       Number(b.indexRegionSize) + " and " + Number(commentSize) + " bytes) lie outside the file");
            regions = false;
        }
        // After refused positions these sums may be meaningless, but they are used only behind the
        // return for files without regions.
        uint64_t indexEnd = b.indexRegionPosition + b.indexRegionSize;
        uint64_t commentEnd = indexEnd + commentSize;
        if (!regions) {
            // Cannot go below zero: ReadBlock has made sure that the file is at least blockSize
            // long.
            m_result.data = {start, end - start};
            m_regions.push_back({RegionKind::Data, m_result.data});
            return;
        }
        m_result.data = {start, b.indexRegionPosition - start};
        m_result.index = {b.indexRegionPosition, b.indexRegionSize};
        m_result.comments = {indexEnd, commentSize};
        m_regions.push_back({RegionKind::Data, m_result.data});
        m_regions.push_back({RegionKind::Index, m_result.index});
        m_regions.push_back({RegionKind::Comments, m_result.comments});
        // Bytes behind the last named region are walked as well, so that containers and damage
        // there show up in the result.
        if (end > commentEnd) m_regions.push_back({RegionKind::Tail, {commentEnd, end - commentEnd}});
    }

    // ---------------------------------------------------------- containers

    void WalkRegion(RegionKind kind, const Region& region) {
        m_kind = kind;
        // FinishObjects compares against this count to see whether the region already had a
        // problem of its own.
        m_problemsBeforeRegion = m_result.problems.size();
        ResetObjects();
        uint64_t p = region.offset;
        uint64_t end = region.offset + region.size;
        // Regions that run past the end of a cut file end with it.
        uint64_t limit = std::min(end, m_result.fileSize);
        // What an object that continues in the next containers can still
        // have: a damaged size must not make the walk gather the whole rest
        // of the region waiting for its end. Behind a damaged header the walk
        // looks for the next container, and what lies there can be anything
        // deflate can make of its bytes.
        uint64_t chainEnd = limit;
        // When the chain of headers reaches the limit, the second term is 0 and the estimate rests
        // on the containers' own claims. FeedObjects takes off what each container really
        // delivered.
        m_regionRoomLeft = UnpackedRoom(m_source, p, limit, &chainEnd) + (limit - chainEnd) * kMaxDeflateRatio;
        // A region that begins behind the end of a cut file has p at or above limit from the
        // start, so no container is read and the check after the loop can report the cut.
        while (p < limit) {
            if (limit - p < kContainerHeaders) {
                Report(p, Number(limit - p) + " bytes at the end of the " + RegionName(kind) +
                              " region, too few for a container");
                break;
            }
            std::optional<uint64_t> next = WalkContainer(p, end);
            if (!next) {
                // Bytes of an object begun before the gap cannot be joined to what follows it. The
                // reset also clears m_streamBroken, so objects are read again from the container
                // found.
                ResetObjects();
                // Searching from p + 1 keeps the same bad header from being found again, so the
                // loop moves forward.
                std::optional<uint64_t> found = FindContainer(p + 1, limit);
                if (!found) break;
                p = *found;
                continue;
            }
            // May lie behind limit when a container crosses the end of its region; the loop
            // condition then ends the walk before limit - p could wrap.
            p = *next;
            if (m_progress) m_progress(p);
        }
        // A file cut before a region: said once, the size check below adds
        // the figures.
        if (end > m_result.fileSize && p >= m_result.fileSize && m_result.closed && !m_damaged)
            Report(m_result.fileSize, "the file ends at " + Number(m_result.fileSize) + ", inside its " +
                                          RegionName(kind) + " region (up to " + Number(end) + ")");
        FinishObjects();
    }

    // One container at p; the offset behind it, or none when its header is
    // not one (the caller then looks for the next).
    std::optional<uint64_t> WalkContainer(uint64_t p, uint64_t regionEnd) {
        // The caller has made sure that 32 bytes are there. An empty result means that the header
        // cannot be relied on to find the next container; damage confined to the payload still
        // returns the offset behind it.
        m_source.Read(p, kContainerHeaders, m_buffer);
        const uint8_t* h = m_buffer.data();
        uint32_t signature = Get32(h);
        uint16_t headerSize = Get16(h + offsetof(ObjectHeader, headerSize));
        uint32_t objectSize = Get32(h + offsetof(ObjectHeader, objectSize));
        uint32_t objectType = Get32(h + offsetof(ObjectHeader, objectType));
        if (signature != KT_OBJECT_SIGNATURE) {
            Report(p, "no object header where a container should start");
            return std::nullopt;
        }
        if (objectType != KT_TYPE_CONTAINER) {
            Report(p, "an object of type " + Number(objectType) + " stands where a container should start");
            return std::nullopt;
        }
        if (headerSize != kContainerHeaderSize) {
            Report(p, "container header size " + Number(headerSize) + " is not 16");
            return std::nullopt;
        }
        // Also keeps the subtraction for the stored size from wrapping.
        if (objectSize < kContainerHeaders) {
            Report(p, "container size " + Number(objectSize) + " is below 32");
            return std::nullopt;
        }
        uint32_t method = Get32(h + offsetof(KTContainerHeader, compressionMethod));
        uint32_t unpackedSize = Get32(h + offsetof(KTContainerHeader, unpackedSize));
        uint32_t stored = objectSize - static_cast<uint32_t>(kContainerHeaders);
        // The padding is the remainder itself, not a fill up to a multiple of four: 7 stored bytes
        // make an object of 39 bytes with 3 padding bytes, so the next container starts 42 bytes
        // on.
        uint64_t next = p + objectSize + stored % 4;
        if (next > m_result.fileSize) {
            Report(p, "the file ends at " + Number(m_result.fileSize) + ", inside the container of " +
                          Number(objectSize) + " bytes that starts here");
            return std::nullopt;
        }
        // Reported, but the container is still unpacked, since its header and its place in the
        // file are sound enough to read it.
        if (next > regionEnd) {
            Report(p, std::string("the container crosses the end of the ") + RegionName(m_kind) + " region at " +
                          Number(regionEnd));
        }
        ++m_result.containers;
        m_result.storedPayloadBytes += stored;

        // Overwrites the buffer the header was read into, so h must not be used from here on; its
        // fields were copied out above.
        m_source.Read(p + kContainerHeaders, stored + stored % 4, m_buffer);
        if (m_buffer.size() != stored + stored % 4) {
            Report(p, "the container's payload cannot be read");
            return std::nullopt;
        }
        // A non-zero padding byte is reported once and does not stop the payload from being read.
        for (uint32_t i = stored; i < stored + stored % 4; ++i) {
            if (m_buffer[i] != 0) {
                Report(p + kContainerHeaders + i, "padding byte behind the container is not zero");
                break;
            }
        }
        bool good = true;
        // Points into m_buffer for a stored container and into m_unpacked after a deflated one, so
        // both must stay untouched until FeedObjects has copied the bytes.
        const uint8_t* payload = m_buffer.data();
        uint32_t payloadSize = stored;
        if (method == KT_COMPRESSION_STORED) {
            ++m_result.storedContainers;
            if (stored != unpackedSize) {
                Report(p, "stored payload of " + Number(stored) + " bytes, the header says " + Number(unpackedSize));
                good = false;
            }
        } else if (method == KT_COMPRESSION_DEFLATE) {
            ++m_result.deflatedContainers;
            std::string why;
            // Tested before the resize, so that a damaged size cannot ask for a huge buffer. With
            // no stored bytes, only an unpacked size of 0 passes.
            if (unpackedSize > kMaxUnpackedSize || unpackedSize > stored * kMaxDeflateRatio) {
                Report(p, "unpacked size " + Number(unpackedSize) + " is more than " + Number(stored) +
                              " stored bytes can hold");
                good = false;
            } else {
                m_unpacked.resize(unpackedSize);
                if (!Inflate(payload, stored, m_unpacked.data(), unpackedSize, why)) {
                    Report(p, "the container's payload does not unpack: " + why);
                    good = false;
                } else {
                    payload = m_unpacked.data();
                    payloadSize = unpackedSize;
                }
            }
        } else {
            Report(p, "unknown compression method " + Number(method));
            good = false;
        }
        if (!good) {
            // The objects in it are lost; the next container starts afresh
            // (the writer cuts objects anywhere, so the run cannot go on).
            ResetObjects();
            // Set after ResetObjects, which clears it. FeedObjects then passes over the objects of
            // the containers that follow until the next reset, while their headers and payloads
            // are still checked.
            m_streamBroken = true;
            return next;
        }
        m_result.unpackedPayloadBytes += payloadSize;
        // Recorded only for payloads that came out whole; index entries pointing to other offsets
        // are refused.
        if (m_kind == RegionKind::Data) m_dataContainers[p] = payloadSize;
        FeedObjects(p, payload, payloadSize, method == KT_COMPRESSION_STORED);
        // Moves on one container at a time, after its objects were checked. An object still
        // waiting for its remaining bytes is not in the count.
        if (!m_damaged) {
            m_result.intactUpTo = next;
            m_result.intactObjects = m_result.objects;
        }
        return next;
    }

    // The next offset in [from, limit) where a container header could start.
    std::optional<uint64_t> FindContainer(uint64_t from, uint64_t limit) {
        constexpr size_t kChunk = 1 << 16;
        std::vector<uint8_t> chunk;
        // Each read takes 32 bytes more than the step, so a header that starts at byte 65535 of a
        // chunk is seen whole. Starts from 65536 on are left to the next round.
        for (uint64_t at = from; at + kContainerHeaders <= limit; at += kChunk) {
            m_source.Read(at, kChunk + kContainerHeaders, chunk);
            for (size_t i = 0; i + kContainerHeaders <= chunk.size() && i < kChunk; ++i) {
                const uint8_t* h = chunk.data() + i;
                // Asks for the same signature, type, header size and minimum size as
                // WalkContainer, at any byte offset, since damage may have shifted the containers.
                // A find can still fail there on its length.
                if (Get32(h) == KT_OBJECT_SIGNATURE && Get32(h + 12) == KT_TYPE_CONTAINER &&
                    Get16(h + 4) == kContainerHeaderSize && Get32(h + 8) >= kContainerHeaders)
                    return at + i;
            }
        }
        return std::nullopt;
    }

    // ---------------------------------------------------------- objects

    // A stretch of m_pending from one container: index start holds the
    // byte at payload offset base of the container at file offset container.
    struct Segment {
        size_t start;
        uint64_t container;
        // Is 0 for a container just added and grows when Compact drops bytes from its front.
        uint32_t base;
        bool stored;  // from a stored container: no checksum guards its bytes
    };

    void ResetObjects() {
        m_pending.clear();
        m_segments.clear();
        m_streamBroken = false;
    }

    // Where the object at index i of m_pending starts.
    std::pair<uint64_t, uint32_t> PositionOf(size_t i) const {
        // Segments stand in rising order, so the last one starting at or before i wins. With
        // starts 0 (base 900) and 100 (base 0), index 40 is offset 940 of the first container and
        // index 130 is offset 30 of the second. There must be at least one segment.
        const Segment* segment = &m_segments.front();
        for (const Segment& s : m_segments)
            if (s.start <= i) segment = &s;
        return {segment->container, static_cast<uint32_t>(segment->base + (i - segment->start))};
    }

    void ReportObject(size_t i, std::string message) {
        auto [container, offset] = PositionOf(i);
        Report(container, std::move(message), offset);
        // Object sizes chain the objects together, so after a bad one the place of the next is
        // unknown and FeedObjects stops cutting.
        m_streamBroken = true;
    }

    // Whether the object the walk is in can only be the one a writer was
    // writing when it stopped: the file was never closed, its data region
    // runs to the end of the file and no container with room follows.
    bool CutByTheEndOfAnUnclosedFile() const {
        return !m_result.closed && m_kind == RegionKind::Data && m_regionRoomLeft == 0 && !m_damaged;
    }

    // Whether any of the bytes [from, to) of m_pending came from a stored
    // container.
    bool FromStoredContainer(size_t from, size_t to) const {
        for (size_t k = 0; k < m_segments.size(); ++k) {
            // A segment runs to the start of the next one, the last to the end of m_pending. An
            // object at [90, 130) touches a stored segment at [100, 300), because 100 < 130 and 90
            // < 300.
            size_t end = k + 1 < m_segments.size() ? m_segments[k + 1].start : m_pending.size();
            if (m_segments[k].stored && m_segments[k].start < to && from < end) return true;
        }
        return false;
    }

    void FeedObjects(uint64_t container, const uint8_t* payload, uint32_t size, bool stored) {
        m_regionRoomLeft -= std::min<uint64_t>(m_regionRoomLeft, size);
        if (m_streamBroken) return;
        m_segments.push_back({m_pending.size(), container, 0, stored});
        m_pending.insert(m_pending.end(), payload, payload + size);
        size_t i = 0;
        while (!m_streamBroken && m_pending.size() - i >= sizeof(ObjectHeader)) {
            const uint8_t* o = m_pending.data() + i;
            uint32_t signature = Get32(o);
            uint16_t headerSize = Get16(o + offsetof(ObjectHeader, headerSize));
            uint32_t objectSize = Get32(o + offsetof(ObjectHeader, objectSize));
            uint32_t type = Get32(o + offsetof(ObjectHeader, objectType));
            if (signature != KT_OBJECT_SIGNATURE) {
                ReportObject(i, "no object header where the next object should start");
                break;
            }
            if (objectSize < sizeof(ObjectHeader) || headerSize < sizeof(ObjectHeader) || headerSize > objectSize) {
                ReportObject(i, "object of type " + Number(type) + " with size " + Number(objectSize) +
                                    " and header size " + Number(headerSize) + " is not valid");
                break;
            }
            if (type == KT_TYPE_CONTAINER) {
                ReportObject(i, "a container inside a container");
                break;
            }
            uint32_t padding = KT_OBJECT_TYPE_IS_PADDED(type) ? objectSize % 4 : 0;
            if (m_pending.size() - i < static_cast<uint64_t>(objectSize) + padding) {
                // It continues in the next container, if the region has room for it.
                if (static_cast<uint64_t>(objectSize) + padding - (m_pending.size() - i) <= m_regionRoomLeft) break;
                // A writer stopped before its close flushed whole containers
                // only: the object it was writing when it stopped begins in
                // the last one and its rest never reached the file. That is
                // where such a file ends, not damage.
                if (CutByTheEndOfAnUnclosedFile()) break;
                ReportObject(i, "object of type " + Number(type) + " claims " + Number(objectSize) +
                                    " bytes, more than the rest of the " + RegionName(m_kind) + " region holds");
                break;
            }
            Object(i, o, objectSize, padding);
            i += objectSize + padding;
        }
        if (m_streamBroken) {
            m_pending.clear();
            m_segments.clear();
            return;
        }
        Compact(i);
    }

    // Drops the consumed bytes and the segments that lie wholly before them;
    // the segment the remaining bytes begin in now starts at index 0.
    void Compact(size_t consumed) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(consumed));
        std::vector<Segment> kept;
        // Every segment starting at or before the cut replaces the ones kept so far. With 120
        // bytes consumed and starts 0, 100 and 400, the second becomes start 0 with its base
        // raised by 20, and the third moves to 280. When all bytes are used up, an empty segment
        // stays at index 0, and the next one, also starting there, takes precedence in PositionOf.
        for (const Segment& s : m_segments) {
            if (s.start <= consumed) {
                kept.clear();
                kept.push_back({0, s.container, static_cast<uint32_t>(s.base + (consumed - s.start)), s.stored});
            } else {
                kept.push_back({s.start - consumed, s.container, s.base, s.stored});
            }
        }
        m_segments = std::move(kept);
    }

    void Object(size_t i, const uint8_t* o, uint32_t objectSize, uint32_t padding) {
        uint32_t type = Get32(o + offsetof(ObjectHeader, objectType));
        for (uint32_t k = 0; k < padding; ++k) {
            if (o[objectSize + k] != 0) {
                ReportObject(i, "padding behind the object of type " + Number(type) + " is not zero");
                return;
            }
        }
        // The reader of a type with members goes by their lengths.
        if (std::optional<std::string> problem = StoredMembersProblem(o, objectSize)) {
            ReportObject(i, *problem);
            return;
        }
        // A frame whose fields break its convention is framed soundly: the
        // walk reports it and goes on to the objects behind it.
        if (m_kind == RegionKind::Data) {
            if (std::optional<std::string> problem = StoredFrameProblem(o, objectSize)) {
                auto [container, offset] = PositionOf(i);
                Report(container, *problem, offset);
            }
        }
        ++m_result.objects;
        if (FromStoredContainer(i, i + objectSize + padding)) ++m_result.uncheckedObjects;
        uint16_t headerSize = Get16(o + offsetof(ObjectHeader, headerSize));
        uint32_t kind = type == KT_TYPE_RECORD && objectSize >= KT_RECORD_KIND_OFFSET + 4
                            ? Get32(o + KT_RECORD_KIND_OFFSET)
                            : 0xFFFFFFFFu;
        switch (m_kind) {
        case RegionKind::Data: {
            ++m_result.objectsByType[type];
            if (type != KT_TYPE_INDEX && !(type == KT_TYPE_RECORD && kind == KT_RECORD_KIND_COMMENT))
                ++m_result.countedObjects;
            if (headerSize >= sizeof(ObjectHeader32) && type != KT_TYPE_INDEX) {
                std::optional<uint64_t> t = TimestampNanos(headerSize, Get32(o + offsetof(ObjectHeader32, flags)),
                                                           Get64(o + offsetof(ObjectHeader32, timestamp)));
                if (t) {
                    m_result.firstTime = std::min(m_result.firstTime.value_or(*t), *t);
                    m_result.lastTime = std::max(m_result.lastTime.value_or(*t), *t);
                }
            }
            break;
        }
        case RegionKind::Index: {
            if (type != KT_TYPE_INDEX || headerSize != sizeof(ObjectHeader32) ||
                objectSize < KT_INDEX_PAYLOAD_OFFSET) {
                ReportObject(i, "an object of type " + Number(type) + " in the index region");
                return;
            }
            uint16_t n = Get16(o + KT_INDEX_PAYLOAD_LENGTH_OFFSET);
            if (n > KT_INDEX_MAX_PAYLOAD || objectSize != KT_INDEX_PAYLOAD_OFFSET + n) {
                ReportObject(i, "index object of " + Number(objectSize) + " bytes claims " + Number(n) +
                                    " payload bytes");
                return;
            }
            uint16_t version = Get16(o + offsetof(ObjectHeader32, objectVersion));
            std::vector<uint8_t>& stream =
                version == KT_INDEX_VERSION_TIME_INDEX ? m_timeStream : m_directoryStream;
            if (version > KT_INDEX_VERSION_DIRECTORY) {
                ReportObject(i, "index object of unknown version " + Number(version));
                return;
            }
            stream.insert(stream.end(), o + KT_INDEX_PAYLOAD_OFFSET, o + objectSize);
            break;
        }
        case RegionKind::Comments:
            if (type != KT_TYPE_RECORD || kind != KT_RECORD_KIND_COMMENT) {
                ReportObject(i, "an object of type " + Number(type) + " in the comment region");
                return;
            }
            ++m_result.commentObjects;
            break;
        case RegionKind::Tail:
            break;
        }
        if (m_visit && !m_damaged) {
            auto [container, offset] = PositionOf(i);
            if (std::optional<std::string> problem = m_visit({container, offset, type, objectSize, headerSize}))
                ReportObject(i, *problem);
        }
    }

    // An object still open when its region ends was cut off; where the
    // region itself was cut or damaged, that report says it already.
    void FinishObjects() {
        bool regionDamaged = m_result.problems.size() > m_problemsBeforeRegion;
        if (!m_streamBroken && !m_pending.empty() && !regionDamaged && CutByTheEndOfAnUnclosedFile()) {
            m_result.cutObjectBytes = m_pending.size();
        } else if (!m_streamBroken && !m_pending.empty() && !regionDamaged) {
            ReportObject(0, "the " + std::string(RegionName(m_kind)) + " region ends inside an object (" +
                                Number(m_pending.size()) + " of its bytes are there)");
        }
        ResetObjects();
    }

    // ---------------------------------------------------------- index

    void CheckIndexStreams() {
        // After damage, containers may be absent from the map and payloads from the streams, and
        // sound entries would be reported as wrong.
        if (m_result.index.size == 0 || m_damaged) return;
        // A position is valid when it names the start of a data container and an offset inside its
        // unpacked payload: 1000 unpacked bytes allow offsets 0 to 999.
        PositionCheck valid = [this](uint64_t container, uint32_t offset) {
            auto found = m_dataContainers.find(container);
            return found != m_dataContainers.end() && offset < found->second;
        };
        TimeIndexFigures figures;
        if (std::optional<std::string> problem = CheckTimeIndex(m_timeStream, valid, figures))
            Report(m_result.index.offset, *problem);
        m_result.timeIndexEntries = figures.entries;
        m_result.indexInterval = figures.interval;
        m_result.firstIndexTime = figures.firstTime;
        m_result.lastIndexTime = figures.lastTime;
        // Runs even when the time index had a problem, so both streams get their own report.
        if (std::optional<std::string> problem = CheckDirectory(m_directoryStream, valid, m_result.directoryRecords))
            Report(m_result.index.offset, *problem);
    }

    // ---------------------------------------------------------- summary

    void CheckSummary() {
        const KTFileStatisticsBlock& b = m_result.block;
        if (!m_result.closed) {
            Problem* note = Report(m_result.intactUpTo ? m_result.intactUpTo : b.blockSize,
                                   "the file was never closed (no final statistics, index or comments); intact up "
                                   "to offset " + Number(m_result.intactUpTo ? m_result.intactUpTo : b.blockSize) +
                                       " with " + Number(m_result.intactObjects) + " objects");
            if (note != nullptr) note->neverClosed = true;
            return;
        }
        if (b.fileSize != m_result.fileSize) {
            Report(std::min(b.fileSize, m_result.fileSize),
                   "the file has " + Number(m_result.fileSize) + " bytes, its statistics block says " +
                       Number(b.fileSize));
        }
        if (!m_damaged && b.objectCount != m_result.countedObjects) {
            Report(offsetof(KTFileStatisticsBlock, objectCount),
                   "the statistics block counts " + Number(b.objectCount) + " objects, the file holds " +
                       Number(m_result.countedObjects));
        }
    }

    // The source and both callbacks are held by reference and must outlive the Walker.
    ByteSource& m_source;
    const WalkProgress& m_progress;
    const ObjectVisitor& m_visit;
    WalkResult m_result;
    std::vector<std::pair<RegionKind, Region>> m_regions;
    RegionKind m_kind = RegionKind::Data;
    bool m_damaged = false;
    size_t m_problemsBeforeRegion = 0;
    std::vector<uint8_t> m_buffer, m_unpacked;

    // Unpacked bytes not yet used up by complete objects; between containers this is at most the
    // start of one object.
    std::vector<uint8_t> m_pending;
    std::vector<Segment> m_segments;
    // While set, payload bytes are not cut into objects; ResetObjects clears it.
    bool m_streamBroken = false;
    uint64_t m_regionRoomLeft = 0;  // unpacked bytes the region's containers still to come can hold

    std::map<uint64_t, uint32_t> m_dataContainers;  // offset -> unpacked payload size
    std::vector<uint8_t> m_timeStream, m_directoryStream;
};

}  // namespace

WalkResult WalkFile(const std::string& path, const WalkProgress& progress, const ObjectVisitor& visit) {
    // A named local, so that it outlives the temporary Walker that refers to it.
    FileSource source(path);
    return Walker(source, progress, visit).Run();
}

WalkResult WalkBytes(const std::vector<uint8_t>& bytes, const WalkProgress& progress, const ObjectVisitor& visit) {
    // Walks the bytes in memory by the same rules as a file, with offsets counted from the start
    // of the vector.
    MemorySource source(bytes);
    return Walker(source, progress, visit).Run();
}

}  // namespace orvek::cli
