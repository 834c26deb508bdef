// A storage provider built apart from orvek's headers (its interfaces are
// those of independent_interfaces.h): streams in memory for as long as the
// library stays loaded, the file properties, options, metadata records,
// restore points, seeking, comment attribute names and the event handle of
// its one file, and a log of every call with its arguments, which the tests
// read through IndependentProviderLog().
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "independent_interfaces.h"

#if defined(_WIN32)
#define INDEPENDENT_EXPORT __declspec(dllexport)
#else
// Default visibility keeps the entry points exported even when the library is built with hidden
// symbols.
#define INDEPENDENT_EXPORT __attribute__((visibility("default")))
#endif

namespace independent {
namespace {

// The one class DllGetClassObject hands out a factory for; any other class identifier is turned
// away there.
inline constexpr GUID kProviderClass = Identifier("{3F6C2B8E-91D4-4A57-B0E3-6C1F9A2D4E85}");

using Text = std::basic_string<WCHAR>;
using Bytes = std::vector<uint8_t>;

// One metadata record as WriteMetadata received it. The bytes are a copy, and kind is handed back
// to the consumer as it came in.
struct Record {
    Bytes bytes;
    DWORD kind;
};

// Everything the provider remembers, shared by all its objects. It lives apart from the streams,
// so what was written through one object can be read through another created later.
struct State {
    // A VARIANT has no destructor, so the strings and arrays held by the options are freed by
    // hand. The same is needed wherever an option is replaced or removed.
    ~State() {
        for (auto& entry : options) VariantClear(&entry.second);
    }
    std::recursive_mutex lock;
    // A stream object holds its bytes through the same shared pointer, so replacing or erasing an
    // entry here doesn't pull the bytes from under a stream that is still open.
    std::map<Text, std::shared_ptr<Bytes>> streams;
    // Indexed by GetApplication and SetApplication: 0 is Id, 1 Major, 2 Minor and 3 Build.
    DWORD application[4] = {};
    SYSTEMTIME start{};
    // Keyed by section, then name. The order of the map keeps the options of a section together
    // and sorted by name, which is the order GetAttributeNames returns.
    std::map<std::pair<Text, Text>, VARIANT> options;
    std::vector<Record> metadata;
    // Only the number of points set since the last clear. The valid indexes follow from it, so no
    // list of points is kept.
    DWORD restorePoints = 0;
    HANDLE event = nullptr;
    std::string log;
    // Atomic because constructors and destructors change it without taking the lock.
    // DllCanUnloadNow reads it.
    std::atomic<long> liveObjects{0};
};

// Built on the first call and kept until the library goes away, so it doesn't depend on the order
// in which globals are initialised.
State& TheState() {
    static State state;
    return state;
}

// Takes the lock for this one line only. Methods that call out to the caller's objects can
// therefore log before and after without holding it during the call.
void Log(const std::string& line) {
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    TheState().log += line + "\n";
}

// Takes an unsigned value. Result codes are cast to uint32_t before they come here, so a failure
// such as 0x80004001 is logged as 2147500033 and not as a sign-extended 64-bit number.
std::string Number(uint64_t value) { return std::to_string(value); }

// Makes wide text fit for the log: each unit from 128 up becomes one question mark, and a null
// pointer becomes <null>, which keeps it apart from an empty string. Reading stops at the first
// zero, so anything after an embedded zero isn't logged.
std::string Ascii(const WCHAR* text) {
    if (text == nullptr) return "<null>";
    std::string ascii;
    for (; *text != 0; ++text) ascii.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return ascii;
}

// Numbers are written without padding, for example 2024-1-5 9:3:0.7 dow 5. Tests that compare log
// lines depend on this exact form.
std::string TimeText(const SYSTEMTIME& t) {
    // Eight fields of at most five digits and eleven separating characters make 51 characters, so
    // the text fits with its ending zero.
    char text[64];
    std::snprintf(text, sizeof text, "%u-%u-%u %u:%u:%u.%u dow %u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond, t.wMilliseconds, t.wDayOfWeek);
    return text;
}

// Whether an object answers the identifier it is described with.
bool Answers(IUnknown* object, REFIID identifier) {
    // Typed as IUnknown because only Release is called on it, and that sits in the same place in
    // every COM interface.
    IUnknown* answer = nullptr;
    if (FAILED(object->QueryInterface(identifier, reinterpret_cast<void**>(&answer))) || answer == nullptr)
        return false;
    // Gives back the reference the query added, so the check leaves the object's count as it found
    // it.
    answer->Release();
    return true;
}

// Fills the caller's time object, reached through the variable holding it,
// field by field through its set operations; the variable stays as it was.
HRESULT FillTime(ILoggingSystemTime** holder, const SYSTEMTIME& t) {
    // Both levels must be set: the caller supplies the object as well as the variable, and nothing
    // is created here.
    if (holder == nullptr || *holder == nullptr) return E_POINTER;
    ILoggingSystemTime* time = *holder;
    // Checked before the first set operation, so an object that doesn't know the interface is left
    // untouched.
    if (!Answers(time, kLoggingSystemTime)) return E_NOINTERFACE;
    time->SetYear(t.wYear);
    time->SetMonth(t.wMonth);
    time->SetDayOfWeek(t.wDayOfWeek);
    time->SetDay(t.wDay);
    time->SetHour(t.wHour);
    time->SetMinute(t.wMinute);
    time->SetSecond(t.wSecond);
    time->SetMilliseconds(t.wMilliseconds);
    return S_OK;
}

// One open stream and, through QueryInterface, every other interface of the file. Only the
// position and the consumer belong to the object; the bytes are shared with other streams opened
// on the same name, and the rest lives in State. The class is final, so deleting through this in
// Release needs no virtual destructor.
class Stream final : public IStream,
                     public ILoggingFileInfo,
                     public ILoggingRestorePoints,
                     public ILoggingOptions,
                     public ILoggingMetadata,
                     public ILoggingSeek,
                     public ILoggingCommentAttributes,
                     public ISynchronizeEvent {
public:
    // The object starts with one reference, which OpenStream passes on to its caller without
    // another AddRef.
    explicit Stream(std::shared_ptr<Bytes> bytes) : m_bytes(std::move(bytes)) { ++TheState().liveObjects; }
    ~Stream() {
        // Balances the reference that SetConsumer kept from its query.
        if (m_consumer != nullptr) m_consumer->Release();
        --TheState().liveObjects;
    }

    // ---- IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // Each base has its own table of methods, so every branch casts to the exact base before
        // storing the pointer. IUnknown is given through IStream whichever interface is asked,
        // because COM callers compare that pointer to tell whether two interfaces belong to one
        // object.
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IStream) ||
            IsEqualGUID(riid, IID_ISequentialStream))
            *object = static_cast<IStream*>(this);
        else if (IsEqualGUID(riid, kLoggingFileInfo))
            *object = static_cast<ILoggingFileInfo*>(this);
        else if (IsEqualGUID(riid, kLoggingRestorePoints))
            *object = static_cast<ILoggingRestorePoints*>(this);
        else if (IsEqualGUID(riid, kLoggingOptions))
            *object = static_cast<ILoggingOptions*>(this);
        else if (IsEqualGUID(riid, kLoggingMetadata))
            *object = static_cast<ILoggingMetadata*>(this);
        else if (IsEqualGUID(riid, kLoggingSeek))
            *object = static_cast<ILoggingSeek*>(this);
        else if (IsEqualGUID(riid, kLoggingCommentAttributes))
            *object = static_cast<ILoggingCommentAttributes*>(this);
        else if (IsEqualGUID(riid, kSynchronizeEvent))
            *object = static_cast<ISynchronizeEvent*>(this);
        else
            return E_NOINTERFACE;
        // Reached only when a branch matched; an unknown identifier leaves a null pointer and an
        // unchanged count.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_references); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the member may no longer be read once the
        // object is deleted.
        const long left = --m_references;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // ---- IStream over the shared bytes
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // The position can lie beyond the end after a Seek or a shrinking SetSize. The test keeps
        // the subtraction from wrapping round to a huge number.
        const uint64_t available = m_position < m_bytes->size() ? m_bytes->size() - m_position : 0;
        // With 10 bytes, position 8 and a count of 5, available is 2, so 2 bytes are copied, the
        // position becomes 10 and the result is S_FALSE.
        const ULONG taken = static_cast<ULONG>(count < available ? count : available);
        // Skipped for nothing to copy, when the vector may have no storage to point to.
        if (taken != 0) std::memcpy(buffer, m_bytes->data() + m_position, taken);
        m_position += taken;
        if (read != nullptr) *read = taken;
        // A short read is S_FALSE, which SUCCEEDED still accepts, so callers must look at the
        // count or compare with S_OK. Asking for zero bytes is S_OK even at the end.
        return taken == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // Grows the stream only when the write passes its end; bytes inside are overwritten in
        // place. A gap is filled with zeros: with size 10, position 14 and 4 bytes to write, the
        // size becomes 18 and bytes 10 to 13 are zero.
        if (m_position + count > m_bytes->size()) m_bytes->resize(m_position + count);
        if (count != 0) std::memcpy(m_bytes->data() + m_position, buffer, count);
        m_position += count;
        if (written != nullptr) *written = count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // The base is 0, the current position or the size; -1 marks an unknown origin, which the
        // next check refuses.
        const int64_t base = origin == STREAM_SEEK_SET   ? 0
                             : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(m_position)
                             : origin == STREAM_SEEK_END ? static_cast<int64_t>(m_bytes->size())
                                                         : -1;
        // Refused before anything changes, so a failed seek keeps the old position. A target past
        // the end is accepted: Read finds nothing there and Write fills the gap.
        if (base < 0 || base + move.QuadPart < 0) return E_INVALIDARG;
        // With 100 bytes, a move of -10 from the end gives position 90.
        m_position = static_cast<uint64_t>(base + move.QuadPart);
        if (position != nullptr) position->QuadPart = m_position;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // Growing adds zero bytes and shrinking drops the tail. The position isn't moved, so it
        // may end up beyond the new end.
        m_bytes->resize(size.QuadPart);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    // A commit is the moment this provider reports to the log file object:
    // one message and one event through the consumer it was given.
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override {
        Log("Commit(" + Number(flags) + ")");
        // Without a consumer the commit is only logged. The consumer is called without the lock
        // held, since its code may come back into the provider.
        if (m_consumer != nullptr) {
            // Spelled out character by character so that it fits whatever type WCHAR is, where a
            // wide literal would require wchar_t.
            const WCHAR text[] = {'c', 'o', 'm', 'm', 'i', 't', 't', 'e', 'd', 0};
            const HRESULT message = m_consumer->ConsumeMessage(5, 3, text);
            const HRESULT event = m_consumer->ConsumeEvent(0);
            // What the consumer answered goes to the log for the tests and doesn't change the
            // result of the commit.
            Log("ConsumeMessage=" + Number(static_cast<uint32_t>(message)) +
                " ConsumeEvent=" + Number(static_cast<uint32_t>(event)));
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // Everything not set below stays zero, the name pointer included, so the caller has no
        // name to free whatever flags it passed.
        std::memset(stat, 0, sizeof *stat);
        stat->type = 2;  // a stream
        stat->cbSize.QuadPart = m_bytes->size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

    // ---- ILoggingFileInfo
    HRESULT STDMETHODCALLTYPE SetConsumer(IUnknown* primaryView) override {
        // The query returns its own reference, which is kept until the next SetConsumer or the
        // destructor.
        ILoggingConsumer2* consumer = nullptr;
        const bool answered =
            primaryView != nullptr &&
            SUCCEEDED(primaryView->QueryInterface(kLoggingConsumer, reinterpret_cast<void**>(&consumer))) &&
            consumer != nullptr;
        Log(answered ? "SetConsumer(consumer)" : "SetConsumer(no consumer)");
        // The old consumer is released only after the new one was obtained, so passing the same
        // object again can't drop its last reference in between. A null or unsuitable object
        // leaves the stream without a consumer, still with S_OK.
        if (m_consumer != nullptr) m_consumer->Release();
        m_consumer = answered ? consumer : nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetApplicationId(BYTE* value) override { return GetApplication(0, "Id", value); }
    HRESULT STDMETHODCALLTYPE SetApplicationId(DWORD value) override { return SetApplication(0, "Id", value); }
    HRESULT STDMETHODCALLTYPE GetApplicationMajor(BYTE* value) override { return GetApplication(1, "Major", value); }
    HRESULT STDMETHODCALLTYPE SetApplicationMajor(DWORD value) override { return SetApplication(1, "Major", value); }
    HRESULT STDMETHODCALLTYPE GetApplicationMinor(BYTE* value) override { return GetApplication(2, "Minor", value); }
    HRESULT STDMETHODCALLTYPE SetApplicationMinor(DWORD value) override { return SetApplication(2, "Minor", value); }
    HRESULT STDMETHODCALLTYPE GetApplicationBuild(BYTE* value) override { return GetApplication(3, "Build", value); }
    HRESULT STDMETHODCALLTYPE SetApplicationBuild(DWORD value) override { return SetApplication(3, "Build", value); }
    HRESULT STDMETHODCALLTYPE SetCompressionLevel(DWORD level) override {
        Log("SetCompressionLevel(" + Number(level) + ")");
        return S_OK;
    }
    // A fixed answer, unrelated to what was written to the stream.
    HRESULT STDMETHODCALLTYPE GetObjectCount(DWORD* count) override {
        Log("GetObjectCount");
        if (count == nullptr) return E_POINTER;
        *count = 42;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMeasurementStartTime(ILoggingSystemTime* time) override {
        if (time == nullptr) return E_POINTER;
        // Starts as zeros, so a field whose getter writes nothing is logged and stored as 0.
        SYSTEMTIME t{};
        // The time is read field by field through the interface, the mirror of FillTime. The
        // results of the getters aren't looked at.
        time->GetYear(&t.wYear);
        time->GetMonth(&t.wMonth);
        time->GetDayOfWeek(&t.wDayOfWeek);
        time->GetDay(&t.wDay);
        time->GetHour(&t.wHour);
        time->GetMinute(&t.wMinute);
        time->GetSecond(&t.wSecond);
        time->GetMilliseconds(&t.wMilliseconds);
        Log("SetMeasurementStartTime(" + TimeText(t) + ")");
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        TheState().start = t;
        return S_OK;
    }
    // Takes the address of the variable holding the time object, while the setter takes the object
    // itself. Until a start time is set, the fields handed over are zeros.
    HRESULT STDMETHODCALLTYPE GetMeasurementStartTime(ILoggingSystemTime** time) override {
        Log("GetMeasurementStartTime");
        return FillTime(time, TheState().start);
    }
    // The last object an hour after the start.
    HRESULT STDMETHODCALLTYPE GetLastObjectTime(ILoggingSystemTime** time) override {
        Log("GetLastObjectTime");
        // A copy, so the stored start time stays as it is.
        SYSTEMTIME last = TheState().start;
        last.wHour = static_cast<WORD>(last.wHour + 1);
        return FillTime(time, last);
    }

    // ---- ILoggingRestorePoints: indexes from 7 on; an unknown index is S_FALSE,
    // which is no success.
    HRESULT STDMETHODCALLTYPE SetRestorePoint(DWORD* index) override {
        Log("SetRestorePoint");
        if (index == nullptr) return E_POINTER;
        *index = 7 + TheState().restorePoints++;
        return S_OK;
    }
    // After three calls of SetRestorePoint the indexes 7, 8 and 9 are known and give S_OK; 6 and
    // 10 give S_FALSE. Only the index is checked: the stream keeps its position and bytes.
    HRESULT STDMETHODCALLTYPE MoveToRestorePoint(DWORD index) override {
        Log("MoveToRestorePoint(" + Number(index) + ")");
        return index >= 7 && index < 7 + TheState().restorePoints ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE ClearRestorePoints() override {
        Log("ClearRestorePoints");
        // Makes all earlier indexes unknown at once, and the next point is numbered 7 again.
        TheState().restorePoints = 0;
        return S_OK;
    }

    // ---- ILoggingOptions, every kind kept as a VARIANT
    HRESULT STDMETHODCALLTYPE SetIntOption(BSTR section, BSTR name, int32_t value) override {
        // Uses to_string directly because Number is unsigned and would lose the sign of a negative
        // value.
        Log("SetIntOption(" + Ascii(section) + "," + Ascii(name) + "," + std::to_string(value) + ")");
        VARIANT stored;
        VariantInit(&stored);
        stored.vt = VT_I4;
        stored.lVal = value;
        return Store(section, name, stored);
    }
    // The local VARIANT only borrows the caller's string, so it must not be cleared here; that
    // would free a string the caller still owns.
    HRESULT STDMETHODCALLTYPE SetStringOption(BSTR section, BSTR name, BSTR value) override {
        Log("SetStringOption(" + Ascii(section) + "," + Ascii(name) + "," + Ascii(value) + ")");
        VARIANT stored;
        VariantInit(&stored);
        stored.vt = VT_BSTR;
        stored.bstrVal = value;  // Store copies it
        return Store(section, name, stored);
    }
    HRESULT STDMETHODCALLTYPE SetVariantOption(BSTR section, BSTR name, VARIANT value) override {
        // Logs the type number only, since the value can be of any kind.
        Log("SetVariantOption(" + Ascii(section) + "," + Ascii(name) + "," + Number(value.vt) + ")");
        return Store(section, name, value);
    }
    HRESULT STDMETHODCALLTYPE GetIntOption(BSTR section, BSTR name, int32_t* value) override {
        Log("GetIntOption(" + Ascii(section) + "," + Ascii(name) + ")");
        const VARIANT* stored = Find(section, name);
        // The type must match exactly and nothing is converted: an option stored as a string can't
        // be read as an integer, even if it holds digits.
        if (stored == nullptr || stored->vt != VT_I4 || value == nullptr) return E_INVALIDARG;
        *value = stored->lVal;
        return S_OK;
    }
    // Hands out a fresh string that the caller must free. Copying by length keeps zeros inside the
    // text.
    HRESULT STDMETHODCALLTYPE GetStringOption(BSTR section, BSTR name, BSTR* value) override {
        Log("GetStringOption(" + Ascii(section) + "," + Ascii(name) + ")");
        const VARIANT* stored = Find(section, name);
        if (stored == nullptr || stored->vt != VT_BSTR || value == nullptr) return E_INVALIDARG;
        *value = SysAllocStringLen(stored->bstrVal, SysStringLen(stored->bstrVal));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVariantOption(BSTR section, BSTR name, VARIANT* value) override {
        Log("GetVariantOption(" + Ascii(section) + "," + Ascii(name) + ")");
        const VARIANT* stored = Find(section, name);
        if (stored == nullptr || value == nullptr) return E_INVALIDARG;
        // VariantCopy clears the target before filling it, so the caller must pass an initialised
        // VARIANT. The copy belongs to the caller.
        return VariantCopy(value, const_cast<VARIANT*>(stored));  // only read
    }

    // ---- ILoggingMetadata
    HRESULT STDMETHODCALLTYPE WriteMetadata(const BYTE* bytes, DWORD size, DWORD kind) override {
        Log("WriteMetadata(" + Number(size) + "," + Number(kind) + ")");
        // Null is refused even with size 0, although the call is already in the log by then.
        if (bytes == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        TheState().metadata.push_back({Bytes(bytes, bytes + size), kind});
        return S_OK;
    }
    // Hands the records to the consumer in the order they were written. Before them comes one
    // extra call with a null pointer and size 0, whose result is only logged and whose flag is
    // ignored, so a consumer must cope with it.
    HRESULT STDMETHODCALLTYPE EnumMetadata(IMetadataConsumer* consumer) override {
        if (consumer == nullptr) return E_POINTER;
        if (!Answers(consumer, kMetadataConsumer)) return E_NOINTERFACE;
        // What the consumer says to a record without bytes.
        BOOL ignored = 1;
        Log("EnumMetadata(empty record: " + Number(static_cast<uint32_t>(consumer->ConsumeMetadata(nullptr, 0, 0,
                                                                                                     &ignored))) +
            ")");
        // A copy, so the consumer may write metadata from inside its callback without upsetting
        // the loop. Records added during the loop aren't visited.
        const std::vector<Record> records = TheState().metadata;
        for (const Record& record : records) {
            // Starts at 0 and must come back as exactly 1 to go on, so a consumer that never sets
            // the flag gets just the first record. Stopping early still ends in S_OK.
            BOOL goOn = 0;
            if (FAILED(consumer->ConsumeMetadata(record.bytes.data(), static_cast<DWORD>(record.bytes.size()),
                                                 record.kind, &goOn)) ||
                goOn != 1)
                break;
        }
        return S_OK;
    }

    // ---- ILoggingSeek: every target is reached from the start of the stream.
    HRESULT STDMETHODCALLTYPE Own3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own12() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own13() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own14() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own15() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Own16() override { return E_NOTIMPL; }
    // Only a VT_UI8 target is accepted. Its value is logged but doesn't choose a place: the stream
    // goes back to position 0 and the caller reads on from there.
    HRESULT STDMETHODCALLTYPE SeekTime(VARIANT target) override {
        Log("SeekTime(" + Number(target.vt) + "," + Number(target.ullVal) + ")");
        if (target.vt != VT_UI8) return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        m_position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetObjectsRead(DWORD* count) override {
        // The variable is read before it is overwritten, so the log shows what the caller passed
        // in.
        Log("GetObjectsRead(" + Number(count != nullptr ? *count : 0) + ")");
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }

    // ---- ILoggingCommentAttributes: the names of the options of a section
    HRESULT STDMETHODCALLTYPE GetAttributeNames(BSTR section, VARIANT* names) override {
        Log("GetAttributeNames(" + Ascii(section) + ")");
        if (names == nullptr) return E_POINTER;
        State& state = TheState();
        // Held to the end because found points at keys inside the map, which must stay until their
        // text is copied.
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        // A null section counts as the empty one, just as Key treats it when an option is stored.
        const Text wanted = section != nullptr ? Text(section) : Text();
        std::vector<const Text*> found;
        for (const auto& entry : state.options)
            if (entry.first.first == wanted) found.push_back(&entry.first.second);
        // Indexes start at 0. A section without options gives an empty array and S_OK, not an
        // error.
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(found.size()));
        if (array == nullptr) return E_OUTOFMEMORY;
        BSTR* data = nullptr;
        SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
        // The array owns these strings, so destroying it frees them too.
        for (size_t i = 0; i < found.size(); ++i) data[i] = SysAllocString(found[i]->c_str());
        SafeArrayUnaccessData(array);
        // The VARIANT is overwritten without being cleared, so the caller should pass an empty
        // one. Clearing it afterwards frees the array with its strings.
        names->vt = VT_ARRAY | VT_BSTR;
        names->parray = array;
        return S_OK;
    }

    // ---- ISynchronizeEvent
    HRESULT STDMETHODCALLTYPE GetHandle(HANDLE* handle) override {
        Log("GetHandle");
        if (handle == nullptr) return E_POINTER;
        *handle = TheState().event;
        return S_OK;
    }
    // The handle comes through a pointer and is only remembered; the provider neither waits on it,
    // signals it nor closes it.
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE* handle) override {
        Log("SetEventHandle(" + Number(handle != nullptr ? reinterpret_cast<uintptr_t>(*handle) : 0) + ")");
        if (handle == nullptr) return E_POINTER;
        TheState().event = *handle;
        return S_OK;
    }

private:
    // Shared by the four getters, with name serving only the log. The value is a single byte, so
    // only the low byte of the stored number is returned: 300 is read back as 44.
    static HRESULT GetApplication(int field, const char* name, BYTE* value) {
        Log(std::string("GetApplication") + name);
        if (value == nullptr) return E_POINTER;
        *value = static_cast<BYTE>(TheState().application[field]);
        return S_OK;
    }
    // Keeps the full number, and the log shows it in full too.
    static HRESULT SetApplication(int field, const char* name, DWORD value) {
        Log(std::string("SetApplication") + name + "(" + Number(value) + ")");
        TheState().application[field] = value;
        return S_OK;
    }
    // Builds the key for both Store and Find, so the two always agree. Null and empty text give
    // the same key.
    static std::pair<Text, Text> Key(BSTR section, BSTR name) {
        return {section != nullptr ? Text(section) : Text(), name != nullptr ? Text(name) : Text()};
    }
    // Copies the value in, so the caller keeps its own. All three kinds of set operation end here,
    // and a later one replaces an earlier one of the same key whatever its type.
    static HRESULT Store(BSTR section, BSTR name, const VARIANT& value) {
        State& state = TheState();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        VARIANT copy;
        VariantInit(&copy);
        // The copy is made before the slot is touched, so a failed copy leaves the earlier value
        // in place.
        const HRESULT copied = VariantCopy(&copy, const_cast<VARIANT*>(&value));  // only read
        if (FAILED(copied)) return copied;
        VARIANT& slot = state.options[Key(section, name)];
        // A new slot starts as zeros, which is VT_EMPTY, so clearing it is harmless; an existing
        // one gives up its string or array here.
        VariantClear(&slot);
        // A plain assignment that moves ownership into the map. The local copy must not be cleared
        // after it, or the slot would hold freed memory.
        slot = copy;
        return S_OK;
    }
    // The pointer leads into the map itself, so it is good only until the option is set again or
    // the state is reset. Each getter uses it at once and keeps nothing.
    static const VARIANT* Find(BSTR section, BSTR name) {
        auto found = TheState().options.find(Key(section, name));
        return found != TheState().options.end() ? &found->second : nullptr;
    }

    std::atomic<long> m_references{1};
    std::shared_ptr<Bytes> m_bytes;
    uint64_t m_position = 0;
    ILoggingConsumer2* m_consumer = nullptr;
};

// The COM objects of the provider besides its streams, counted while alive.
template <typename Interface>
class Counted : public Interface {
public:
    // Like a stream, the object starts with one reference, held by whoever created it.
    explicit Counted(REFIID identifier) : m_identifier(identifier) { ++TheState().liveObjects; }
    // Virtual because Release deletes through this class, while the object is a Storage or a
    // Factory.
    virtual ~Counted() { --TheState().liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // Besides IUnknown it answers only the one identifier given to the constructor, so that
        // must be the identifier of Interface for the cast below to be right.
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, m_identifier)) return E_NOINTERFACE;
        *object = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_references); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --m_references;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

private:
    GUID m_identifier;
    std::atomic<long> m_references{1};
};

// Opens the in-memory streams by name and holds no data itself, so every storage sees the same
// streams. OpenStream is the only operation that works; the others answer E_NOTIMPL.
class Storage final : public Counted<IStorage> {
public:
    Storage() : Counted<IStorage>(IID_IStorage) {}
    HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                                         IStream** stream) override {
        Log("OpenStream(" + Ascii(name) + "," + (reserved1 == nullptr ? "null" : "set") + "," + Number(mode) + "," +
            Number(reserved2) + ")");
        if (name == nullptr || stream == nullptr) return E_POINTER;
        *stream = nullptr;
        State& state = TheState();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        auto found = state.streams.find(name);
        // The low two bits of the mode give the access: 0x11 & 3 is 1, which is STGM_WRITE. Every
        // other access, read-write included, needs an existing stream and keeps its bytes.
        if ((mode & 3u) == STGM_WRITE) {
            // A new vector replaces the old one instead of emptying it, so streams opened earlier
            // go on with the old bytes.
            state.streams[name] = std::make_shared<Bytes>();  // writing starts afresh
        } else if (found == state.streams.end()) {
            return static_cast<HRESULT>(0x80030002u);  // no such stream
        }
        *stream = new Stream(state.streams[name]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR*, const OLECHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*,
                                              const FILETIME*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetClass(REFCLSID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStateBits(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
};

class Factory final : public Counted<IClassFactory> {
public:
    Factory() : Counted<IClassFactory>(IID_IClassFactory) {}
    // Each call makes a new storage, but they all work on the same state.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* storage = new Storage();
        const HRESULT result = storage->QueryInterface(riid, object);
        // Drops the creator's reference. After a successful query the caller holds the only one
        // left; after a failed one this deletes the storage, and the caller's pointer stays null.
        storage->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace
}  // namespace independent

using independent::TheState;

extern "C" {

// The way in for COM: from here the caller gets a factory, from that a storage, and from that the
// streams. Every call makes a new factory.
INDEPENDENT_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(clsid, independent::kProviderClass)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new independent::Factory();
    const HRESULT result = factory->QueryInterface(riid, object);
    // As in CreateInstance, this leaves the caller's reference alone or, if the query failed,
    // deletes the factory.
    factory->Release();
    return result;
}

INDEPENDENT_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    // Counts factories, storages and streams alike. An object still held keeps the answer at
    // S_FALSE, so its code isn't unloaded under it.
    return TheState().liveObjects == 0 ? S_OK : S_FALSE;
}

// Every call so far, one line each, and forgetting everything.
INDEPENDENT_EXPORT const char* __cdecl IndependentProviderLog() { return TheState().log.c_str(); }

// Brings the remembered state back to its start between tests. The count of live objects isn't
// touched, because objects still held must go on being counted, and open streams keep their bytes.
INDEPENDENT_EXPORT void __cdecl IndependentProviderReset() {
    independent::State& state = TheState();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    state.streams.clear();
    // Must come before the map is emptied, which by itself would not free the strings and arrays.
    for (auto& entry : state.options) VariantClear(&entry.second);
    state.options.clear();
    state.metadata.clear();
    std::memset(state.application, 0, sizeof state.application);
    state.start = SYSTEMTIME{};
    state.restorePoints = 0;
    state.event = nullptr;
    // IndependentProviderLog returns a pointer into this string, so callers must copy the text
    // before a reset or another logged call.
    state.log.clear();
}

}  // extern "C"
