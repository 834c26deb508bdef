#include "traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <queue>

namespace orvek::bench {
namespace {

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

}  // namespace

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

std::vector<CanFrame> GenerateTraffic(const TrafficProfile& profile, size_t count) {
    std::mt19937 random(profile.seed);
    struct Sender {
        uint32_t id;
        uint64_t periodNs;
        uint8_t length;
        uint8_t data[8];
        uint8_t signals;  // how many leading bytes move
    };
    // Periods spread logarithmically between 10 ms and 1 s, scaled so that
    // the senders together produce the profile's frame rate.
    std::vector<Sender> senders(profile.identifiers);
    std::uniform_real_distribution<double> unit(0, 1);
    double rate = 0;
    for (size_t i = 0; i < senders.size(); ++i) {
        Sender& s = senders[i];
        s.id = 0x100 + static_cast<uint32_t>(i) * 7;
        s.periodNs = static_cast<uint64_t>(1e7 * std::pow(100.0, unit(random)));
        s.length = unit(random) < profile.fullLengthShare ? 8 : static_cast<uint8_t>(5 + random() % 3);
        for (uint8_t& b : s.data) b = static_cast<uint8_t>(random());
        rate += 1e9 / static_cast<double>(s.periodNs);
    }
    double scale = rate / profile.framesPerSecond;
    double meanSignals = 0;
    for (Sender& s : senders) {
        s.periodNs = std::max<uint64_t>(1000, static_cast<uint64_t>(static_cast<double>(s.periodNs) * scale));
        s.signals = static_cast<uint8_t>(std::min(8.0, std::round(profile.changedBytesPerFrame * 2 * unit(random))));
        meanSignals += s.signals;
    }

    using Next = std::pair<uint64_t, size_t>;  // due time, sender
    std::priority_queue<Next, std::vector<Next>, std::greater<>> due;
    for (size_t i = 0; i < senders.size(); ++i) due.push({random() % senders[i].periodNs, i});
    std::vector<CanFrame> frames;
    frames.reserve(count);
    std::normal_distribution<double> step(0, 2);
    while (frames.size() < count) {
        auto [time, index] = due.top();
        due.pop();
        Sender& s = senders[index];
        // Signal bytes drift slowly, as sensor values and counters do.
        for (uint8_t b = 0; b < s.signals && b < s.length; ++b) {
            int delta = static_cast<int>(std::lround(step(random)));
            s.data[b] = static_cast<uint8_t>(s.data[b] + (delta == 0 ? 1 : delta));
        }
        frames.push_back(NewFrame(time, s.id, s.length, s.data));
        due.push({time + s.periodNs, index});
    }
    return frames;
}

std::vector<CanFrame> ReadTrace(const std::string& path) {
    std::vector<CanFrame> frames;
    std::ifstream in(path);
    std::string line;
    uint64_t first = 0;
    while (std::getline(in, line)) {
        unsigned long long seconds = 0, micros = 0;
        char interface[32];
        char rest[128];
        if (std::sscanf(line.c_str(), "(%llu.%llu) %31s %127s", &seconds, &micros, interface, rest) != 4) continue;
        const char* hash = std::strchr(rest, '#');
        if (hash == nullptr) continue;
        uint32_t id = static_cast<uint32_t>(std::strtoul(rest, nullptr, 16));
        uint8_t data[8] = {};
        uint8_t length = 0;
        for (const char* p = hash + 1; p[0] != 0 && p[1] != 0 && length < 8; p += 2) {
            char byte[3] = {p[0], p[1], 0};
            data[length++] = static_cast<uint8_t>(std::strtoul(byte, nullptr, 16));
        }
        uint64_t ns = (seconds * 1000000ull + micros) * 1000ull;
        if (first == 0) first = ns;
        frames.push_back(NewFrame(ns - first, id, length, data));
    }
    return frames;
}

}  // namespace orvek::bench
