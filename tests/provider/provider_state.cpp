// The test provider's state and the control through which tests reach it.
#include "provider_state.h"

#include <cstring>

#ifndef ORVEK_TEST_PROVIDER_IDENTITY
#define ORVEK_TEST_PROVIDER_IDENTITY 1
#endif

namespace test_provider {

// Destroyed when the library is unloaded, so that an unloaded copy leaves
// nothing behind.
State& TheState() {
    // Built on the first call, so code that runs during start-up can use it whatever the order of
    // static objects.
    static State state;
    return state;
}

void Record(const std::string& call) {
    State& state = TheState();
    // The lock must be recursive: ~Stream, for one, calls Record while already holding it.
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    state.calls.push_back(call);
}

std::string Ascii(const WCHAR* text) {
    if (text == nullptr) return "<null>";
    std::string ascii;
    // Writes one character per WCHAR, so the length is kept: 'a', 0xE9, 'b' becomes a?b.
    for (const WCHAR* p = text; *p != 0; ++p) ascii.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    return ascii;
}

// Stream::QueryInterface asks this at the time of the query, so a change affects later queries and
// not interfaces already handed out.
bool Enabled(TestProviderFeature feature) { return (TheState().features & feature) != 0; }

void ClearOptions() {
    State& state = TheState();
    // A VARIANT has no destructor, so clearing the map alone would leak the strings it holds. This
    // function takes no lock; Reset calls it with the lock held.
    for (auto& entry : state.options) VariantClear(&entry.second);
    state.options.clear();
}

namespace {

class Control final : public ITestProviderControl {
public:
    // Puts stored data and switches back to their defaults. liveObjects and serverLocks stay as
    // they are, since they count objects and locks that outlast a reset.
    void Reset() override {
        State& state = TheState();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        // Streams still open keep their bytes through their own shared_ptr.
        state.streams.clear();
        ClearOptions();
        state.metadata.clear();
        state.restorePoints = 0;
        state.features = kTestAllFeatures;
        state.canUnloadNowForced = false;
        state.canUnloadNowAnswer = S_OK;
        state.fileInfo = TestProviderFileInfo{};
        state.optionResult = S_OK;
        state.refusedOption.clear();
        state.objectsRead = 0xFFFFFFFFu;
        state.namesByReference = false;
        state.timeVariableReplaced = false;
        // Just forgets the pointer: the array belongs to the caller of GetAttributeNames.
        state.namesSlot = nullptr;
        if (state.consumer != nullptr) state.consumer->Release();
        state.consumer = nullptr;
        state.eventHandle = nullptr;
        state.calls.clear();
    }
    void SetFeatures(uint32_t features) override { TheState().features = features; }
    uint32_t Identity() override { return ORVEK_TEST_PROVIDER_IDENTITY; }
    void SetCanUnloadNowAnswer(HRESULT answer) override {
        // Without this flag DllCanUnloadNow would ignore the answer and go by its counts.
        TheState().canUnloadNowForced = true;
        TheState().canUnloadNowAnswer = answer;
    }
    void SetFileInfo(const TestProviderFileInfo& info) override { TheState().fileInfo = info; }
    // A result other than S_OK is returned by option reads and writes before they look at the
    // options.
    void SetOptionResult(HRESULT result) override { TheState().optionResult = result; }
    void RefuseOptionOnce(const WCHAR* name) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // A null name cancels a pending refusal. Otherwise the next Store of that name, in
        // whatever section, fails once.
        TheState().refusedOption = name != nullptr ? Text(name) : Text();
    }
    void SetObjectsRead(DWORD count) override { TheState().objectsRead = count; }
    void SetNamesByReference(bool byReference) override { TheState().namesByReference = byReference; }
    void SetTimeVariableReplaced(bool replaced) override { TheState().timeVariableReplaced = replaced; }

    size_t CallCount() override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        return TheState().calls.size();
    }
    const char* Call(size_t index) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // The pointer leads into the record, so copy the text before another call is recorded or
        // the record is cleared. An index past the end gives an empty string.
        return index < TheState().calls.size() ? TheState().calls[index].c_str() : "";
    }
    void ClearCalls() override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        TheState().calls.clear();
    }

    bool StreamSize(const WCHAR* name, size_t* size) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        auto found = TheState().streams.find(name);
        if (found == TheState().streams.end()) return false;
        *size = found->second->size();
        return true;
    }
    bool StreamBytes(const WCHAR* name, void* buffer, size_t size) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        auto found = TheState().streams.find(name);
        // The size must match exactly, so ask StreamSize first: size 8 for a 10-byte stream gives
        // false and leaves the buffer untouched.
        if (found == TheState().streams.end() || found->second->size() != size) return false;
        if (size != 0) std::memcpy(buffer, found->second->data(), size);
        return true;
    }
    void PutStream(const WCHAR* name, const void* bytes, size_t size) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        const auto* begin = static_cast<const uint8_t*>(bytes);
        // Puts a new vector under the name; streams already open go on using the old one.
        TheState().streams[name] = std::make_shared<Bytes>(begin, begin + size);
    }

    ILoggingConsumer* Consumer() override { return TheState().consumer; }
    HANDLE EventHandle() override { return TheState().eventHandle; }
    // Storages, factories and streams count here; the provider's own time object does not.
    long LiveObjects() override { return TheState().liveObjects.load(); }
};

}  // namespace
}  // namespace test_provider

extern "C" ORVEK_TEST_PROVIDER_EXPORT ITestProviderControl* __cdecl TestProviderControl() {
    // One control serves the whole library, so repeated calls give the same pointer. The caller
    // must not delete it, nor use it after the library is unloaded.
    static test_provider::Control control;
    return &control;
}
