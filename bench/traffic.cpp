/*
 * Synthesises CAN traffic as log objects, computes the figures that characterise a stretch of
 * frames, and parses text traces into the same frames so that both can be measured alike. A
 * profile becomes a set of periodic senders, and a min-heap of due times decides whose frame comes
 * next, so times never run backwards. For mixed traffic a classic and an FD generator run
 * independently and are merged by comparing their next due times. Each generator draws from a
 * single random engine, so adding, removing or reordering draws changes all traffic that follows
 * for a given seed.
 */
#include "traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace orvek::bench {
namespace {

// The length must be at most 8, the room in the frame's data; both callers cap it. Data bytes past
// the length stay zero.
CanFrame NewFrame(uint64_t nanoseconds, uint32_t id, uint8_t length, const uint8_t* data) {
    CanFrame frame{};
    frame.header = ObjectHeader32{KT_OBJECT_SIGNATURE, 32, 1, sizeof(CanFrame), 1, KT_TIME_UNIT_NANOS, 0, 0,
                                  nanoseconds};
    frame.channel = 1;
    frame.length = length;
    frame.id = id;
    std::memcpy(frame.data, data, length);
    return frame;
}

// The lengths of the FD senders: those of the FD length codes above 8.
constexpr uint8_t kFdLengths[] = {12, 16, 20, 24, 32, 48, 64};
constexpr uint8_t kFdBitRateSwitch = 0x01;

// The profile of the FD channel beside a classic one: its share of the
// frames, a third as many identifiers, another stream of random numbers.
TrafficProfile FdProfile(const TrafficProfile& profile) {
    TrafficProfile fd = profile;
    // At least one sender must remain, since the generator reads the top of its heap without
    // checking for an empty one.
    fd.identifiers = std::max<uint32_t>(1, profile.identifiers / 3);
    // The cap keeps the divisor below away from zero. At 1800 classic frames a second and a share
    // of 0.2, the FD rate is 1800 * 0.2 / 0.8 = 450, which is 20% of the 2250 together.
    double share = std::min(profile.fdShare, 0.95);
    fd.framesPerSecond = profile.framesPerSecond * share / (1 - share);
    fd.seed = profile.seed * 7919u + 17u;
    return fd;
}

}  // namespace

// Compares each frame with the previous one of its identifier, all eight data bytes whatever the
// length. An identifier's first frame adds no changes but still counts in the divisor. The frames
// must be in time order, because the duration is an unsigned difference of the last and first
// times; a duration of zero gives a rate of 0.
TrafficFigures Measure(const std::vector<CanFrame>& frames) {
    TrafficFigures figures;
    figures.frames = frames.size();
    if (frames.empty()) return figures;
    std::map<uint32_t, const CanFrame*> previous;
    size_t changed = 0, full = 0;
    for (const CanFrame& frame : frames) {
        auto it = previous.find(frame.id);
        if (it != previous.end()) {
            for (int i = 0; i < 8; ++i) changed += frame.data[i] != it->second->data[i] ? 1 : 0;
        }
        // The map points into the caller's vector, which stays unchanged during the loop, so no
        // frame is copied.
        previous[frame.id] = &frame;
        full += frame.length == 8 ? 1 : 0;
    }
    figures.identifiers = previous.size();
    double seconds = static_cast<double>(frames.back().header.timestamp - frames.front().header.timestamp) / 1e9;
    figures.framesPerSecond = seconds > 0 ? static_cast<double>(frames.size()) / seconds : 0;
    figures.changedBytesPerFrame = static_cast<double>(changed) / static_cast<double>(frames.size());
    figures.fullLengthShare = static_cast<double>(full) / static_cast<double>(frames.size());
    return figures;
}

// Works in two passes, because the periods can be scaled only once the summed rate of all senders
// is known. Each sender then enters the heap exactly once.
TrafficGenerator::TrafficGenerator(const TrafficProfile& profile, bool fd) : m_random(profile.seed) {
    // Periods spread logarithmically between 10 ms and 1 s, scaled so that
    // the senders together produce the profile's frame rate.
    m_senders.resize(profile.identifiers);
    std::uniform_real_distribution<double> unit(0, 1);
    double rate = 0;
    for (size_t i = 0; i < m_senders.size(); ++i) {
        Sender& s = m_senders[i];
        // The spacing of 7 and the base 0x100 are undone in BusObjectSource::Next to recover the
        // sender's index, so they must change together.
        s.id = (fd ? 0x400 : 0x100) + static_cast<uint32_t>(i) * 7;
        // A draw of 0 gives 10 ms, 0.5 gives 100 ms, and draws near 1 approach 1 s.
        s.periodNs = static_cast<uint64_t>(1e7 * std::pow(100.0, unit(m_random)));
        if (fd)
            s.length = kFdLengths[m_random() % std::size(kFdLengths)];
        else
            s.length = unit(m_random) < profile.fullLengthShare ? 8 : static_cast<uint8_t>(5 + m_random() % 3);
        for (uint8_t& b : s.data) b = static_cast<uint8_t>(m_random());
        rate += 1e9 / static_cast<double>(s.periodNs);
    }
    // If the senders together gave 3600 frames a second and the profile asks for 1800, the scale
    // is 2 and every period doubles.
    double scale = rate / profile.framesPerSecond;
    for (Sender& s : m_senders) {
        // The lower bound keeps the period above zero, which the modulo below needs.
        s.periodNs = std::max<uint64_t>(1000, static_cast<uint64_t>(static_cast<double>(s.periodNs) * scale));
        // Twice the wanted mean times a uniform draw averages to that mean: 1.15 gives values up
        // to 2.3, rounded to 0, 1 or 2 moving bytes.
        s.signals = static_cast<uint8_t>(std::min(8.0, std::round(profile.changedBytesPerFrame * 2 * unit(m_random))));
    }
    // A random first due time within the period keeps the senders from all starting at time 0.
    for (size_t i = 0; i < m_senders.size(); ++i) m_due.push({m_random() % m_senders[i].periodNs, i});
}

// Takes the earliest entry off the heap and puts the same sender back one period later, so the
// heap never runs empty. Equal due times go to the lower index.
const TrafficGenerator::Sender& TrafficGenerator::Step(uint64_t& time) {
    auto [due, index] = m_due.top();
    m_due.pop();
    Sender& s = m_senders[index];
    // Signal bytes drift slowly, as sensor values and counters do.
    for (uint8_t b = 0; b < s.signals && b < s.length; ++b) {
        int delta = static_cast<int>(std::lround(m_step(m_random)));
        // A step that rounds to 0 counts as 1, so the byte still moves; the cast wraps, 255 plus 1
        // giving 0.
        s.data[b] = static_cast<uint8_t>(s.data[b] + (delta == 0 ? 1 : delta));
    }
    m_due.push({due + s.periodNs, index});
    time = due;
    return s;
}

// Shares Step with NextFd, so a call to either one advances the same senders. Lengths above 8 are
// cut to fit a classic frame.
CanFrame TrafficGenerator::Next() {
    uint64_t time = 0;
    const Sender& s = Step(time);
    return NewFrame(time, s.id, std::min<uint8_t>(s.length, 8), s.data);
}

CanFdFrame TrafficGenerator::NextFd() {
    uint64_t time = 0;
    const Sender& s = Step(time);
    CanFdFrame frame{};
    frame.header = ObjectHeader32{KT_OBJECT_SIGNATURE, 32, 1, sizeof(CanFdFrame), 100, KT_TIME_UNIT_NANOS, 0, 0,
                                  time};
    frame.channel = 2;
    frame.length = s.length;
    frame.id = s.id;
    frame.fdFlags = kFdBitRateSwitch;
    std::memcpy(frame.data, s.data, s.length);
    return frame;
}

std::vector<CanFrame> GenerateTraffic(const TrafficProfile& profile, size_t count) {
    TrafficGenerator generator(profile);
    std::vector<CanFrame> frames;
    frames.reserve(count);
    while (frames.size() < count) frames.push_back(generator.Next());
    return frames;
}

BusObjectSource::BusObjectSource(const TrafficProfile& profile)
    : m_frames(profile), m_fdFrames(FdProfile(profile), true), m_fd(profile.fdShare > 0) {}

// The generator with the earlier pending frame supplies the object; on equal times the classic one
// goes first.
uint32_t BusObjectSource::Next(uint8_t* out) {
    if (m_fd && m_fdFrames.NextTime() < m_frames.NextTime()) {
        CanFdFrame frame = m_fdFrames.NextFd();
        std::memcpy(out, &frame, sizeof frame);
        return sizeof frame;
    }
    CanFrame frame = m_frames.Next();
    // Identifier 0x123 gives 35 / 7 = 5, a multiple of 5, and takes the longer form; 0x107 gives 1
    // and stays a plain frame.
    if ((frame.id - 0x100) / 7 % 5 != 0) {
        std::memcpy(out, &frame, sizeof frame);
        return sizeof frame;
    }
    // Type 86: the frame, then its length on the bus in nanoseconds and its
    // bit count, then reserved bytes up to 72.
    constexpr uint32_t kSize = 72;
    // Size and type must be set before the copy, so that the header in out describes the longer
    // object.
    frame.header.objectSize = kSize;
    frame.header.objectType = 86;
    std::memset(out, 0, kSize);
    std::memcpy(out, &frame, sizeof frame);
    // Eight data bytes give 47 + 64 = 111 bits and 222000 ns, so the count fits the single byte it
    // is stored in.
    uint32_t bits = 47u + 8u * frame.length;
    uint32_t lengthNs = bits * 2000u;  // 500 kbit/s
    std::memcpy(out + sizeof frame, &lengthNs, sizeof lengthNs);
    out[sizeof frame + 4] = static_cast<uint8_t>(bits);
    return kSize;
}

std::vector<uint8_t> GenerateBusObjects(const TrafficProfile& profile, size_t count) {
    BusObjectSource source(profile);
    std::vector<uint8_t> bytes;
    // A little above the expected average size, to avoid most regrowth; the vector still grows if
    // the objects need more.
    bytes.reserve(count * 66);
    uint8_t object[kMaxBusObjectSize];
    for (size_t i = 0; i < count; ++i) {
        uint32_t size = source.Next(object);
        bytes.insert(bytes.end(), object, object + size);
    }
    return bytes;
}

// Lines without the four expected fields or a '#' are skipped, and a file that cannot be opened
// yields an empty result.
std::vector<CanFrame> ReadTrace(const std::string& path) {
    std::vector<CanFrame> frames;
    std::ifstream in(path);
    std::string line;
    uint64_t first = 0;
    while (std::getline(in, line)) {
        unsigned long long seconds = 0, micros = 0;
        char device[32];
        char rest[128];
        // The widths leave room for the terminating zero in both buffers.
        if (std::sscanf(line.c_str(), "(%llu.%llu) %31s %127s", &seconds, &micros, device, rest) != 4) continue;
        const char* hash = std::strchr(rest, '#');
        if (hash == nullptr) continue;
        // Parsing stops at the '#', so "123#0A1B" gives identifier 0x123, then the bytes 0x0A and
        // 0x1B.
        uint32_t id = static_cast<uint32_t>(std::strtoul(rest, nullptr, 16));
        uint8_t data[8] = {};
        uint8_t length = 0;
        // Takes whole pairs of digits, at most eight; a single digit left at the end is dropped.
        for (const char* p = hash + 1; p[0] != 0 && p[1] != 0 && length < 8; p += 2) {
            char byte[3] = {p[0], p[1], 0};
            data[length++] = static_cast<uint8_t>(std::strtoul(byte, nullptr, 16));
        }
        uint64_t ns = (seconds * 1000000ull + micros) * 1000ull;
        // Times become relative to the first accepted frame, which gets 0, as generated traffic
        // also counts from near zero.
        if (first == 0) first = ns;
        frames.push_back(NewFrame(ns - first, id, length, data));
    }
    return frames;
}

}  // namespace orvek::bench
