// The test provider's stream: IStream over shared in-memory bytes, and every
// interface that orvek may ask a provider's stream for, each switchable off.
#include <algorithm>
#include <cstring>

#include "provider_state.h"

namespace test_provider {
namespace {

// Widens the argument to 64 bits without a sign, which suits the WORD, DWORD and ULONG values
// recorded here. Signed values go through std::to_string instead.
std::string Number(uint64_t value) { return std::to_string(value); }

// A time object of the provider's own, all fields 1, that records every
// call made on it; it lives as long as the library.
class OwnTime final : public ILoggingSystemTime {
public:
    // Refuses even IUnknown, and clears the caller's pointer if there is one.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        Record("OwnTime.QueryInterface");
        if (object != nullptr) *object = nullptr;
        return E_NOINTERFACE;
    }
    // The object is static, so references have no effect on its life. The calls are recorded so
    // that tests can see how a host treats a time object it did not create.
    ULONG STDMETHODCALLTYPE AddRef() override { return Count("OwnTime.AddRef"); }
    ULONG STDMETHODCALLTYPE Release() override { return Count("OwnTime.Release"); }
    HRESULT STDMETHODCALLTYPE GetYear(WORD* value) override { return Get(value); }
    HRESULT STDMETHODCALLTYPE SetYear(DWORD) override { return Set(); }
    HRESULT STDMETHODCALLTYPE GetMonth(WORD* value) override { return Get(value); }
    HRESULT STDMETHODCALLTYPE SetMonth(DWORD) override { return Set(); }
    HRESULT STDMETHODCALLTYPE GetDayOfWeek(WORD* value) override { return Get(value); }
    HRESULT STDMETHODCALLTYPE SetDayOfWeek(DWORD) override { return Set(); }
    HRESULT STDMETHODCALLTYPE GetDay(WORD* value) override { return Get(value); }
    HRESULT STDMETHODCALLTYPE SetDay(DWORD) override { return Set(); }
    HRESULT STDMETHODCALLTYPE GetHour(WORD* value) override { return Get(value); }
    HRESULT STDMETHODCALLTYPE SetHour(DWORD) override { return Set(); }
    HRESULT STDMETHODCALLTYPE GetMinute(WORD* value) override { return Get(value); }
    HRESULT STDMETHODCALLTYPE SetMinute(DWORD) override { return Set(); }
    HRESULT STDMETHODCALLTYPE GetSecond(WORD* value) override { return Get(value); }
    HRESULT STDMETHODCALLTYPE SetSecond(DWORD) override { return Set(); }
    HRESULT STDMETHODCALLTYPE GetMilliseconds(WORD* value) override { return Get(value); }
    HRESULT STDMETHODCALLTYPE SetMilliseconds(DWORD) override { return Set(); }

private:
    static ULONG Count(const char* call) {
        Record(call);
        return 1;
    }
    // The getters share this, so the record tells that a field was read but not which one.
    static HRESULT Get(WORD* value) {
        Record("OwnTime.Get");
        if (value != nullptr) *value = 1;
        return S_OK;
    }
    // The value is dropped; later reads still give 1.
    static HRESULT Set() {
        Record("OwnTime.Set");
        return S_OK;
    }
};

// Shared by the streams: PutTime hands out its address when timeVariableReplaced is set.
OwnTime g_ownTime;

// One object behind eight interfaces, with a single reference count for them together. The
// position and the consumer belong to the stream, and the bytes are shared with the storage's map.
// Options, metadata, restore points, file information and the event handle live in State, so what
// one stream sets there another stream sees.
class Stream final : public IStream,
                     public ILoggingFileInfo,
                     public ILoggingRestorePoints,
                     public ILoggingOptions,
                     public ILoggingMetadata,
                     public ILoggingSeek,
                     public ILoggingCommentAttributes,
                     public ISynchronizeEvent {
public:
    // The bytes must not be null, since Read, Write and Seek use them unchecked. OpenStream fills
    // in or finds a vector before it calls NewStream.
    explicit Stream(std::shared_ptr<Bytes> bytes) : m_bytes(std::move(bytes)) { ++TheState().liveObjects; }
    ~Stream() {
        State& state = TheState();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        if (m_consumer != nullptr) {
            // Another stream may have set its own consumer since; the shared pointer is cleared
            // only if it is still this stream's.
            if (state.consumer == m_consumer) state.consumer = nullptr;
            m_consumer->Release();
        }
        --state.liveObjects;
        Record("~Stream");
    }

    // ---- IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // IUnknown is answered through the IStream base each time, as COM tells objects apart by
        // comparing IUnknown pointers. The casts below matter too: each base has its own address
        // and method table, so storing a plain this would give callers the wrong table. An
        // interface whose feature is off falls through to E_NOINTERFACE, as if the stream did not
        // have it.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_ISequentialStream))
            *object = static_cast<IStream*>(this);
        else if (IsEqualIID(riid, IID_ILoggingFileInfo) && Enabled(kTestFileInfo))
            *object = static_cast<ILoggingFileInfo*>(this);
        else if (IsEqualIID(riid, IID_ILoggingRestorePoints) && Enabled(kTestRestorePoints))
            *object = static_cast<ILoggingRestorePoints*>(this);
        else if (IsEqualIID(riid, IID_ILoggingOptions) && Enabled(kTestOptions))
            *object = static_cast<ILoggingOptions*>(this);
        else if (IsEqualIID(riid, IID_ILoggingMetadata) && Enabled(kTestMetadata))
            *object = static_cast<ILoggingMetadata*>(this);
        else if (IsEqualIID(riid, IID_ILoggingSeek) && Enabled(kTestSeek))
            *object = static_cast<ILoggingSeek*>(this);
        else if (IsEqualIID(riid, IID_ILoggingCommentAttributes) && Enabled(kTestCommentAttributes))
            *object = static_cast<ILoggingCommentAttributes*>(this);
        else if (IsEqualIID(riid, IID_ISynchronizeEvent) && Enabled(kTestSynchronizeEvent))
            *object = static_cast<ISynchronizeEvent*>(this);
        else
            return E_NOINTERFACE;
        // The caller owns this reference; it is added only after a match, so a refused query
        // leaves the count alone.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_references); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is read once into a local, because the member no longer exists after delete
        // this.
        const long left = --m_references;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // ---- IStream
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // Seek and SetSize can leave the position past the end; the subtraction would then wrap to
        // a huge number. With 10 bytes, position 8 leaves 2 available and position 12 leaves 0.
        const uint64_t available = m_position < m_bytes->size() ? m_bytes->size() - m_position : 0;
        const ULONG taken = static_cast<ULONG>(std::min<uint64_t>(count, available));
        // Skipped for nothing to copy, as an empty vector may have a null data pointer.
        if (taken != 0) std::memcpy(buffer, m_bytes->data() + m_position, taken);
        m_position += taken;
        if (read != nullptr) *read = taken;
        // A short read is a success code, not a failure. Asking for 4 bytes with 2 left copies 2,
        // reports 2 and returns S_FALSE; asking for 0 returns S_OK.
        return taken == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // Grows the bytes only when the write runs past the end; otherwise it overwrites in place.
        // A gap left by Seek becomes zeros: 10 bytes, position 12 and count 3 give 15 bytes, with
        // bytes 10 and 11 zero.
        if (m_position + count > m_bytes->size()) m_bytes->resize(m_position + count);
        if (count != 0) std::memcpy(m_bytes->data() + m_position, buffer, count);
        m_position += count;
        if (written != nullptr) *written = count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // Picks the point the move counts from; -1 marks an unknown origin and is refused next.
        // With 10 bytes, STREAM_SEEK_END and a move of -4 lead to position 6.
        int64_t base = origin == STREAM_SEEK_SET ? 0
                       : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(m_position)
                       : origin == STREAM_SEEK_END ? static_cast<int64_t>(m_bytes->size())
                                                   : -1;
        if (base < 0) return E_INVALIDARG;
        const int64_t target = base + move.QuadPart;
        // A target before the start is refused and the position stays as it was. One past the end
        // is accepted: Read then finds nothing there and Write fills the gap.
        if (target < 0) return E_INVALIDARG;
        m_position = static_cast<uint64_t>(target);
        if (position != nullptr) position->QuadPart = m_position;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // Changes the bytes for the streams that share them and leaves the position alone, even if
        // it now lies past the end. Added bytes are zero.
        m_bytes->resize(size.QuadPart);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override {
        // There is nothing to flush, since Write changes the shared bytes directly; the flags
        // matter only to the record.
        Record("Commit(" + Number(flags) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // Leaves the name null whatever the flags ask for, so the caller has no name to free.
        std::memset(stat, 0, sizeof *stat);
        stat->type = 2;  // STGTY_STREAM
        stat->cbSize.QuadPart = m_bytes->size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

    // ---- ILoggingFileInfo
    HRESULT STDMETHODCALLTYPE SetConsumer(ILoggingConsumer* consumer) override {
        Record(consumer != nullptr ? "SetConsumer" : "SetConsumer(<null>)");
        State& state = TheState();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        // The new reference is taken before the old one is dropped. If the same consumer is set
        // again and this stream holds its last reference, the other order would destroy it first.
        if (consumer != nullptr) consumer->AddRef();
        if (m_consumer != nullptr) m_consumer->Release();
        m_consumer = consumer;
        state.consumer = consumer;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetApplicationId(BYTE* value) override {
        return GetByte("GetApplicationId", TheState().fileInfo.applicationId, value);
    }
    // The setters of this interface that take a number only record it. SetApplicationId(5) leaves
    // GetApplicationId at what the tests gave through SetFileInfo.
    HRESULT STDMETHODCALLTYPE SetApplicationId(DWORD value) override { return Set("SetApplicationId", value); }
    HRESULT STDMETHODCALLTYPE GetApplicationMajor(BYTE* value) override {
        return GetByte("GetApplicationMajor", TheState().fileInfo.applicationMajor, value);
    }
    HRESULT STDMETHODCALLTYPE SetApplicationMajor(DWORD value) override { return Set("SetApplicationMajor", value); }
    HRESULT STDMETHODCALLTYPE GetApplicationMinor(BYTE* value) override {
        return GetByte("GetApplicationMinor", TheState().fileInfo.applicationMinor, value);
    }
    HRESULT STDMETHODCALLTYPE SetApplicationMinor(DWORD value) override { return Set("SetApplicationMinor", value); }
    HRESULT STDMETHODCALLTYPE GetApplicationBuild(BYTE* value) override {
        return GetByte("GetApplicationBuild", TheState().fileInfo.applicationBuild, value);
    }
    HRESULT STDMETHODCALLTYPE SetApplicationBuild(DWORD value) override { return Set("SetApplicationBuild", value); }
    HRESULT STDMETHODCALLTYPE SetCompressionLevel(DWORD level) override { return Set("SetCompressionLevel", level); }
    HRESULT STDMETHODCALLTYPE GetObjectCount(DWORD* count) override {
        Record("GetObjectCount");
        if (count == nullptr) return E_POINTER;
        *count = TheState().fileInfo.objectCount;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMeasurementStartTime(ILoggingSystemTime* time) override {
        // Checked before recording, so a null time leaves no entry in the record.
        if (time == nullptr) return E_POINTER;
        // The results of the getters are not checked; a getter that fails without writing leaves
        // its field at 0 in the record.
        WORD year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
        time->GetYear(&year);
        time->GetMonth(&month);
        time->GetDay(&day);
        time->GetHour(&hour);
        time->GetMinute(&minute);
        time->GetSecond(&second);
        time->GetMilliseconds(&milliseconds);
        // Numbers are not padded: 7 March 2024, 09:05:00.012 is recorded as 2024-3-7 9:5:0.12.
        Record("SetMeasurementStartTime(" + Number(year) + "-" + Number(month) + "-" + Number(day) + " " +
               Number(hour) + ":" + Number(minute) + ":" + Number(second) + "." + Number(milliseconds) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMeasurementStartTime(ILoggingSystemTime** time) override {
        Record("GetMeasurementStartTime");
        // The caller's variable must already hold a time object, which PutTime fills in; none is
        // created here.
        return PutTime(TheState().fileInfo.measurementStartTime, time);
    }
    HRESULT STDMETHODCALLTYPE GetLastObjectTime(ILoggingSystemTime** time) override {
        Record("GetLastObjectTime");
        return PutTime(TheState().fileInfo.lastObjectTime, time);
    }

    // ---- ILoggingRestorePoints
    HRESULT STDMETHODCALLTYPE SetRestorePoint(DWORD* index) override {
        // restorePoints is both the number of points and the next index, so the first call gives 0
        // and the second gives 1. It is shared between streams.
        Record("SetRestorePoint");
        if (index == nullptr) return E_POINTER;
        *index = TheState().restorePoints++;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveToRestorePoint(DWORD index) override {
        Record("MoveToRestorePoint(" + Number(index) + ")");
        // Only checks the index; the stream does not move. After two points, 0 and 1 are accepted
        // and 2 gives E_INVALIDARG.
        return index < TheState().restorePoints ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE ClearAllRestorePoints() override {
        Record("ClearAllRestorePoints");
        // Earlier indexes become invalid, and numbering begins at 0 again.
        TheState().restorePoints = 0;
        return S_OK;
    }

    // ---- ILoggingOptions
    HRESULT STDMETHODCALLTYPE SetIntOption(BSTR section, BSTR name, LONG value) override {
        // std::to_string keeps the sign of a LONG; Number would turn -1 into 18446744073709551615.
        Record("SetIntOption(" + Ascii(section) + "," + Ascii(name) + "," + std::to_string(value) + ")");
        VARIANT stored;
        VariantInit(&stored);
        stored.vt = VT_I4;
        stored.lVal = value;
        return Store(section, name, stored);
    }
    HRESULT STDMETHODCALLTYPE SetStringOption(BSTR section, BSTR name, BSTR value) override {
        Record("SetStringOption(" + Ascii(section) + "," + Ascii(name) + "," + Ascii(value) + ")");
        // This VARIANT merely borrows the caller's string, so it must not be cleared here:
        // VariantClear would free a string the caller still owns.
        VARIANT stored;
        VariantInit(&stored);
        stored.vt = VT_BSTR;
        stored.bstrVal = value;  // Store copies it
        return Store(section, name, stored);
    }
    HRESULT STDMETHODCALLTYPE SetVariantOption(BSTR section, BSTR name, VARIANT value) override {
        // Only the type number goes into the record, not the value: a string variant shows as 8,
        // which is VT_BSTR.
        Record("SetVariantOption(" + Ascii(section) + "," + Ascii(name) + "," + Number(value.vt) + ")");
        return Store(section, name, value);
    }
    HRESULT STDMETHODCALLTYPE GetIntOption(BSTR section, BSTR name, LONG* value) override {
        Record("GetIntOption(" + Ascii(section) + "," + Ascii(name) + ")");
        VARIANT* stored = nullptr;
        HRESULT found = Find(section, name, stored);
        if (found != S_OK) return found;
        // No conversion takes place: a string option holding "5" gives E_INVALIDARG, while a VT_I4
        // stored through SetVariantOption can be read here.
        if (stored->vt != VT_I4) return E_INVALIDARG;
        *value = stored->lVal;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStringOption(BSTR section, BSTR name, BSTR* value) override {
        Record("GetStringOption(" + Ascii(section) + "," + Ascii(name) + ")");
        VARIANT* stored = nullptr;
        HRESULT found = Find(section, name, stored);
        if (found != S_OK) return found;
        // The caller gets its own copy and must free it with SysFreeString. Copying by length
        // keeps null characters inside the string, and a null string stays null.
        if (stored->vt != VT_BSTR) return E_INVALIDARG;
        *value = stored->bstrVal != nullptr ? SysAllocStringLen(stored->bstrVal, SysStringLen(stored->bstrVal))
                                            : nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVariantOption(BSTR section, BSTR name, VARIANT* value) override {
        Record("GetVariantOption(" + Ascii(section) + "," + Ascii(name) + ")");
        VARIANT* stored = nullptr;
        HRESULT found = Find(section, name, stored);
        if (found != S_OK) return found;
        // VariantCopy clears the destination first, so the caller must pass an initialised
        // VARIANT.
        return VariantCopy(value, stored);
    }

    // ---- ILoggingMetadata
    HRESULT STDMETHODCALLTYPE WriteMetadata(const BYTE* data, DWORD size, DWORD kind) override {
        Record("WriteMetadata(" + Number(size) + "," + Number(kind) + ")");
        // Null is accepted with size 0 and stores an empty record.
        if (data == nullptr && size != 0) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // The bytes are copied, so the caller may reuse its buffer after the call.
        TheState().metadata.push_back({Bytes(data, data + size), kind});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumMetadata(IMetadataConsumer* consumer) override {
        Record("EnumMetadata");
        if (consumer == nullptr) return E_POINTER;
        // Works on a copy, because the consumer may call WriteMetadata from inside its callback;
        // growing the vector during the loop would invalidate the iteration.
        const std::vector<MetadataRecord> records = TheState().metadata;
        for (const MetadataRecord& record : records) {
            // Starts at 0 for each record, so a consumer that does not set it gets no further
            // records.
            BOOL goOn = 0;
            if (FAILED(consumer->ConsumeMetadata(record.bytes.data(), static_cast<DWORD>(record.bytes.size()),
                                                 record.kind, &goOn)) ||
                !goOn)
                break;
        }
        // Stopping early is no error: a failed callback ends the loop but its result is not passed
        // on.
        return S_OK;
    }

    // ---- ILoggingSeek and ILoggingCommentAttributes: the slots orvek never calls
    HRESULT STDMETHODCALLTYPE ProviderSlot3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot12() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot13() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot14() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot15() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProviderSlot16() override { return E_NOTIMPL; }

    // ---- ILoggingSeek
    HRESULT STDMETHODCALLTYPE SeekTime(VARIANT time) override {
        Record("SeekTime(" + Number(time.vt) + "," + Number(time.ullVal) + ")");
        // The time is recorded and its type checked, but the stream's position does not change. A
        // VT_UI8 of 500 gives SeekTime(21,500) and S_OK.
        return time.vt == VT_UI8 ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetObjectsRead(DWORD* count) override {
        Record("GetObjectsRead");
        if (count == nullptr) return E_POINTER;
        // The value 0xFFFFFFFF, the default, means that *count is left as the caller had it
        // although the call succeeds.
        if (TheState().objectsRead != 0xFFFFFFFFu) *count = TheState().objectsRead;
        return S_OK;
    }

    // ---- ILoggingCommentAttributes: the names of the options of a section
    HRESULT STDMETHODCALLTYPE GetAttributeNames(BSTR section, VARIANT* names) override {
        Record("GetAttributeNames(" + Ascii(section) + ")");
        if (names == nullptr) return E_POINTER;
        State& state = TheState();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        // A null section counts as the empty one, just as Key stores it.
        const Text wanted = section != nullptr ? Text(section) : Text();
        // These point at keys inside the map, so the lock must stay held until the names are
        // copied below.
        std::vector<const Text*> found;
        for (const auto& entry : state.options)
            if (entry.first.first == wanted) found.push_back(&entry.first.second);
        // The array starts at index 0 and follows the map's order, so the names come out sorted. A
        // section without options gives an array of no elements rather than an error.
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(found.size()));
        if (array == nullptr) return E_OUTOFMEMORY;
        BSTR* data = nullptr;
        SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
        // The array owns these strings; destroying it frees them as well.
        for (size_t i = 0; i < found.size(); ++i) data[i] = SysAllocString(found[i]->c_str());
        // Access locks the array, and a locked array cannot be destroyed, so this must come before
        // it is handed over.
        SafeArrayUnaccessData(array);
        if (state.namesByReference) {
            // The caller destroys the array; the slot only points at it.
            state.namesSlot = array;
            // VariantClear does not free what a VT_BYREF variant points at, so the caller has to
            // destroy the array itself.
            names->vt = VT_ARRAY | VT_BSTR | VT_BYREF;
            // There is one slot for the whole library. A further by-reference call overwrites it,
            // so the caller must be done with the earlier variant by then.
            names->pparray = &state.namesSlot;
        } else {
            // By value the array goes with the variant, and VariantClear frees both.
            names->vt = VT_ARRAY | VT_BSTR;
            names->parray = array;
        }
        return S_OK;
    }

    // ---- ISynchronizeEvent
    HRESULT STDMETHODCALLTYPE GetHandle(HANDLE* handle) override {
        Record("GetHandle");
        if (handle == nullptr) return E_POINTER;
        *handle = TheState().eventHandle;
        // Until a handle has been set the caller gets null together with E_FAIL.
        return TheState().eventHandle != nullptr ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE* handle) override {
        Record("SetEventHandle");
        if (handle == nullptr) return E_POINTER;
        // The handle value is kept as it is, neither duplicated nor closed here. Storing null
        // makes GetHandle fail again.
        TheState().eventHandle = *handle;
        return S_OK;
    }

private:
    // Records first, so a call with a null pointer appears in the record as well.
    static HRESULT GetByte(const char* operation, BYTE stored, BYTE* value) {
        Record(operation);
        if (value == nullptr) return E_POINTER;
        *value = stored;
        return S_OK;
    }
    static HRESULT Set(const char* operation, DWORD value) {
        Record(std::string(operation) + "(" + Number(value) + ")");
        return S_OK;
    }
    // Fills the caller's time object, reached through its variable.
    static HRESULT PutTime(const SYSTEMTIME& stored, ILoggingSystemTime** holder) {
        // Two levels are checked: the variable itself and the time object it must already hold.
        if (holder == nullptr || *holder == nullptr) return E_POINTER;
        // Plays a provider that puts its own object into the caller's variable. The caller's
        // object is neither filled nor released, so a caller that needs it must have kept another
        // pointer to it.
        if (TheState().timeVariableReplaced) {
            *holder = &g_ownTime;
            return S_OK;
        }
        // The setters' results are ignored, so the call reports success even if one of them fails.
        ILoggingSystemTime* time = *holder;
        time->SetYear(stored.wYear);
        time->SetMonth(stored.wMonth);
        time->SetDayOfWeek(stored.wDayOfWeek);
        time->SetDay(stored.wDay);
        time->SetHour(stored.wHour);
        time->SetMinute(stored.wMinute);
        time->SetSecond(stored.wSecond);
        time->SetMilliseconds(stored.wMilliseconds);
        return S_OK;
    }
    static std::pair<Text, Text> Key(BSTR section, BSTR name) {
        // Null and empty texts give the same key, so an option set with a null section is found
        // under an empty one.
        return {section != nullptr ? Text(section) : Text(), name != nullptr ? Text(name) : Text()};
    }
    // Keeps a deep copy of the value; the caller keeps its own.
    static HRESULT Store(BSTR section, BSTR name, const VARIANT& value) {
        State& state = TheState();
        // Comes before the one-time refusal, so a refusal stays pending while this result is in
        // force. Success codes other than S_OK stop the store too.
        if (state.optionResult != S_OK) return state.optionResult;
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        // The section plays no part in the match, and a null name does not match.
        if (!state.refusedOption.empty() && name != nullptr && state.refusedOption == Text(name)) {
            // Cleared on use, so a second try with the same name goes through.
            state.refusedOption.clear();
            return E_FAIL;
        }
        VARIANT copy;
        VariantInit(&copy);
        // Copied before the map is touched, so a failed copy leaves the old value in place and
        // adds no entry.
        HRESULT copied = VariantCopy(&copy, const_cast<VARIANT*>(&value));  // only read
        if (FAILED(copied)) return copied;
        VARIANT& slot = state.options[Key(section, name)];
        // Frees the previous value. A slot just made by operator[] is zeroed, which is VT_EMPTY,
        // so clearing it does nothing.
        VariantClear(&slot);
        // The plain assignment hands the copy's contents over to the map; clearing copy afterwards
        // would free what the slot now holds.
        slot = copy;
        return S_OK;
    }
    // Sets stored only when it returns S_OK. The pointer leads to the map's own VARIANT, so
    // callers copy from it and must not clear it.
    static HRESULT Find(BSTR section, BSTR name, VARIANT*& stored) {
        State& state = TheState();
        if (state.optionResult != S_OK) return state.optionResult;
        auto found = state.options.find(Key(section, name));
        // A missing option gives the same code as one of the wrong type, so callers cannot tell
        // the two apart.
        if (found == state.options.end()) return E_INVALIDARG;
        stored = &found->second;
        return S_OK;
    }

    // Starts at one for the caller of NewStream.
    std::atomic<long> m_references{1};
    // Keeps the bytes alive after the name has been given a new vector or the map has been
    // cleared.
    std::shared_ptr<Bytes> m_bytes;
    // Each stream has its own position, even where several share the same bytes.
    uint64_t m_position = 0;
    ILoggingConsumer* m_consumer = nullptr;
};

}  // namespace

// The caller owns the one reference and ends the stream's life with Release, not delete.
IStream* NewStream(std::shared_ptr<Bytes> bytes) { return new Stream(std::move(bytes)); }

}  // namespace test_provider
