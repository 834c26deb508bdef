// Host callback objects that record what reaches them: one with messages
// only (IKTCallback), one with events too (IKTCallback2).
#ifndef ORVEK_TESTS_FAKES_RECORDING_CALLBACKS_H
#define ORVEK_TESTS_FAKES_RECORDING_CALLBACKS_H

#include <string>
#include <utility>
#include <vector>

#include "orvek/orvek.h"

namespace orvek::test {

struct Message {
    uint32_t type;
    uint32_t kind;
    // Tells a null text from an empty one, since both leave text empty.
    bool hasText;
    std::string text;
};

class RecordingCallback : public IKTCallback {
public:
    void OnMessage(uint32_t type, uint32_t kind, const char* text) override {
        // The text is copied, so the record outlives the caller's buffer; null becomes an empty
        // string first, because std::string must not be built from a null pointer.
        messages.push_back({type, kind, text != nullptr, text != nullptr ? text : ""});
    }
    std::vector<Message> messages;
};

class RecordingCallback2 : public IKTCallback2 {
public:
    void OnMessage(uint32_t type, uint32_t kind, const char* text) override {
        messages.push_back({type, kind, text != nullptr, text != nullptr ? text : ""});
    }
    void OnEvent(HANDLE file, uint32_t code) override { events.push_back({file, code}); }
    std::vector<Message> messages;
    // Handles are kept as plain values in order of arrival, neither used nor closed here.
    std::vector<std::pair<HANDLE, uint32_t>> events;
};

}  // namespace orvek::test

#endif
