// Bus traffic for the benchmarks: a generator of CAN frames shaped like the
// recorded traffic of real vehicles, and a reader of recorded traces in the
// candump text format for calibrating it. Both yield 48-byte objects of
// type 1 (32-byte header with a nanosecond time, then channel, flags, length,
// identifier and eight data bytes).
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
};

// Periodic identifiers with periods from 10 ms to 1 s, each with a payload
// whose signal bytes move a little from frame to frame. Frames come one at a
// time, so that any number of them can stream through a constant amount of
// memory.
class TrafficGenerator {
public:
    explicit TrafficGenerator(const TrafficProfile& profile);
    CanFrame Next();

private:
    struct Sender {
        uint32_t id;
        uint64_t periodNs;
        uint8_t length;
        uint8_t data[8];
        uint8_t signals;  // how many leading bytes move
    };
    using Due = std::pair<uint64_t, size_t>;  // due time, sender

    std::mt19937 m_random;
    std::vector<Sender> m_senders;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> m_due;
    std::normal_distribution<double> m_step{0, 2};
};

std::vector<CanFrame> GenerateTraffic(const TrafficProfile& profile, size_t frames);

// The objects of a recording as a host writes them: mostly the 48-byte
// frames above, and for one identifier in five a 72-byte object of type 86
// (the frame followed by its bus timing), about 53 bytes an object.
inline constexpr size_t kMaxBusObjectSize = 72;

class BusObjectSource {
public:
    explicit BusObjectSource(const TrafficProfile& profile = {}) : m_frames(profile) {}
    // Writes the next object to out (kMaxBusObjectSize bytes of room) and
    // returns its size.
    uint32_t Next(uint8_t* out);

private:
    TrafficGenerator m_frames;
};

// count objects of a BusObjectSource, one after the other.
std::vector<uint8_t> GenerateBusObjects(const TrafficProfile& profile, size_t count);

// Reads a candump -l trace; frames it cannot parse are left out.
std::vector<CanFrame> ReadTrace(const std::string& path);

}  // namespace orvek::bench

#endif
