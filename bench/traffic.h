// Bus traffic for the benchmarks: a generator of CAN frames shaped like the
// recorded traffic of real vehicles, and a reader of recorded traces in the
// candump text format for calibrating it. Both yield 48-byte objects of
// type 1 (32-byte header with a nanosecond time, then channel, flags, length,
// identifier and eight data bytes); the bus objects of a recording add CAN
// FD frames, 112-byte objects of type 100 (the same fields, FD flags and 64
// data bytes).
#ifndef ORVEK_BENCH_TRAFFIC_H
#define ORVEK_BENCH_TRAFFIC_H

#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "orvek/orvek.h"

namespace orvek::bench {

struct CanFrame {
    ObjectHeader32 header;
    uint16_t channel;
    uint8_t flags;
    uint8_t length;
    uint32_t id;
    uint8_t data[8];
};
static_assert(sizeof(CanFrame) == 48, "a CAN frame object is 48 bytes");

struct CanFdFrame {
    ObjectHeader32 header;
    uint16_t channel;
    uint8_t flags;
    uint8_t length;
    uint32_t id;
    uint8_t fdFlags;
    uint8_t reserved[7];
    uint8_t data[64];
};
static_assert(sizeof(CanFdFrame) == 112, "a CAN FD frame object is 112 bytes");

// Figures of a stretch of traffic; the generator is calibrated so that its
// own figures come close to those of the recorded traces.
struct TrafficFigures {
    size_t frames = 0;
    size_t identifiers = 0;
    double framesPerSecond = 0;
    double changedBytesPerFrame = 0;  // data bytes that differ from the identifier's previous frame
    double fullLengthShare = 0;       // frames with 8 data bytes
};

TrafficFigures Measure(const std::vector<CanFrame>& frames);

// The defaults are the means of three recorded cars (34 to 150 identifiers,
// 1350 to 2550 frames a second, 0.7 to 1.7 changed bytes a frame, 69 to 100%
// of the frames with eight bytes); their deflated size at level 6 is 16 to
// 21% of the objects, the generator's about 20%.
struct TrafficProfile {
    uint32_t identifiers = 85;
    double framesPerSecond = 1800;
    double changedBytesPerFrame = 1.15;
    double fullLengthShare = 0.83;
    uint32_t seed = 1;
    // Of the frames of a BusObjectSource, those on its CAN FD channel: a car
    // with one FD bus among classic ones.
    double fdShare = 0.2;
};

// Periodic identifiers with periods from 10 ms to 1 s, each with a payload
// whose signal bytes move a little from frame to frame. Frames come one at a
// time, so that any number of them can stream through a constant amount of
// memory.
class TrafficGenerator {
public:
    // fd: the senders are CAN FD ones, each with a length of 12 to 64 bytes.
    explicit TrafficGenerator(const TrafficProfile& profile, bool fd = false);
    CanFrame Next();
    CanFdFrame NextFd();
    // The time of the frame the next call gives.
    uint64_t NextTime() const { return m_due.top().first; }

private:
    struct Sender {
        uint32_t id;
        uint64_t periodNs;
        uint8_t length;
        uint8_t data[64];
        uint8_t signals;  // how many leading bytes move
    };
    // The sender whose frame is due, its signal bytes moved on; its time.
    const Sender& Step(uint64_t& time);
    using Due = std::pair<uint64_t, size_t>;  // due time, sender

    std::mt19937 m_random;
    std::vector<Sender> m_senders;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> m_due;
    std::normal_distribution<double> m_step{0, 2};
};

std::vector<CanFrame> GenerateTraffic(const TrafficProfile& profile, size_t frames);

// The objects of a recording as a host writes them: on channel 1 mostly the
// 48-byte frames above, and for one identifier in five a 72-byte object of
// type 86 (the frame followed by its bus timing); on channel 2 the profile's
// share of CAN FD frames of 112 bytes, in time order with the others. About
// 65 bytes an object with the default share of 20 %.
inline constexpr size_t kMaxBusObjectSize = 112;

class BusObjectSource {
public:
    explicit BusObjectSource(const TrafficProfile& profile = {});
    // Writes the next object to out (kMaxBusObjectSize bytes of room) and
    // returns its size.
    uint32_t Next(uint8_t* out);

private:
    TrafficGenerator m_frames;
    TrafficGenerator m_fdFrames;
    bool m_fd;
};

// count objects of a BusObjectSource, one after the other.
std::vector<uint8_t> GenerateBusObjects(const TrafficProfile& profile, size_t count);

// Reads a candump -l trace; frames it cannot parse are left out.
std::vector<CanFrame> ReadTrace(const std::string& path);

}  // namespace orvek::bench

#endif
