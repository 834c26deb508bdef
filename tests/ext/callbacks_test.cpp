// Messages and events from a provider reach the host's callback with their
// values mapped; notification handles pass through to the provider's stream.
#include <gtest/gtest.h>

#include <string>

#include "ext/no_rtti_callback.h"
#include "ext/provider_support.h"
#include "fakes/handle_exports.h"
#include "fakes/recording_callbacks.h"
#include "orvek/orvek.h"

namespace orvek::test {
namespace {

// Plays the provider's part by hand: each test opens a file through the bar form, takes the
// consumer that the test provider was given from Control(), calls it as a provider would and
// checks what reaches the host's callback or the provider's stream. The consumer belongs to the
// open file, so it is fetched again after every open. The callbacks are created before the open
// and outlive the handle, which is closed before they go.
class ProviderCallbacks : public ProviderTest {
protected:
    // The converted strings are temporaries that live until the call returns, which is long enough
    // for the pointers passed here. A null callback is allowed and still gives a valid file.
    HANDLE Open(IKTCallback* callback) {
        return KTCreateFileEx2W(Wide("c.log").c_str(), KT_ACCESS_WRITE, BarForm().c_str(), nullptr, callback);
    }
    // The consumer the provider received, as the provider sees it.
    ILoggingConsumer2* Consumer() {
        ILoggingConsumer* consumer = Control()->Consumer();
        // ASSERT_NE cannot be used in a function that returns a value, so a null is only recorded
        // here and each caller asserts again before using the pointer.
        EXPECT_NE(consumer, nullptr);
        return static_cast<ILoggingConsumer2*>(consumer);
    }
};

TEST_F(ProviderCallbacks, MessagesAreMappedAndTextsDeliveredWhole) {
    RecordingCallback2 callback;
    HANDLE file = Open(&callback);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ILoggingConsumer2* consumer = Consumer();
    ASSERT_NE(consumer, nullptr);
    const WideText hello = Wide("hello");
    // Type 5 and kind 3 both arrive as 0, while the pairs 1, 1 and 3, 2 in the next calls arrive
    // unchanged.
    EXPECT_EQ(consumer->ConsumeMessage(5, 3, hello.c_str()), S_OK);
    EXPECT_EQ(consumer->ConsumeMessage(1, 1, hello.c_str()), S_OK);
    // A null text is still delivered, and the callback can tell it from an empty one by hasText.
    EXPECT_EQ(consumer->ConsumeMessage(3, 2, nullptr), S_OK);
    WideText longText;
    std::string expected;
    // The letters repeat from a to z, so the last one, at index 299, is 'n' (299 % 26 = 13). A
    // text cut short or joined wrongly would differ from expected.
    for (int i = 0; i < 300; ++i) {
        longText.push_back(static_cast<WCHAR>('a' + i % 26));
        expected.push_back(static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(consumer->ConsumeMessage(2, 2, longText.c_str()), S_OK);
    // Stops the test if a message is missing, since the checks below index up to messages[3].
    ASSERT_EQ(callback.messages.size(), 4u);
    EXPECT_EQ(callback.messages[0].type, 0u);
    EXPECT_EQ(callback.messages[0].kind, 0u);
    EXPECT_EQ(callback.messages[0].text, "hello");
    EXPECT_EQ(callback.messages[1].type, 1u);
    EXPECT_EQ(callback.messages[1].kind, 1u);
    EXPECT_EQ(callback.messages[2].type, 3u);
    EXPECT_EQ(callback.messages[2].kind, 2u);
    EXPECT_FALSE(callback.messages[2].hasText);
    EXPECT_EQ(callback.messages[3].text, expected);
    KTCloseHandle(file);
}

TEST_F(ProviderCallbacks, EventsAreMappedAndCarryTheHandle) {
    RecordingCallback2 callback;
    HANDLE file = Open(&callback);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ILoggingConsumer2* consumer = Consumer();
    ASSERT_NE(consumer, nullptr);
    // Codes 0, 1 and 2 arrive as 1, 2 and 3. The codes 3 and 77 are not dropped: they are
    // delivered as 0 and also answer S_OK.
    for (DWORD code : {0u, 1u, 2u, 3u, 77u}) EXPECT_EQ(consumer->ConsumeEvent(code), S_OK);
    ASSERT_EQ(callback.events.size(), 5u);
    const uint32_t mapped[] = {1, 2, 3, 0, 0};
    for (size_t i = 0; i < 5; ++i) {
        // The event must carry the very handle the open returned, so that a host with several
        // files can tell them apart.
        EXPECT_EQ(callback.events[i].first, file);
        EXPECT_EQ(callback.events[i].second, mapped[i]) << i;
    }
    KTCloseHandle(file);
}

TEST_F(ProviderCallbacks, EventsNeedTheSecondCallbackInterface) {
    RecordingCallback callback;
    HANDLE file = Open(&callback);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ILoggingConsumer2* consumer = Consumer();
    ASSERT_NE(consumer, nullptr);
    // S_FALSE tells the provider that nobody took the event; the message that follows shows the
    // callback itself is still in use.
    EXPECT_EQ(consumer->ConsumeEvent(0), S_FALSE);
    EXPECT_EQ(consumer->ConsumeMessage(2, 2, Wide("still here").c_str()), S_OK);
    ASSERT_EQ(callback.messages.size(), 1u);
    EXPECT_EQ(callback.messages[0].text, "still here");
    KTCloseHandle(file);

    // With no callback at all, messages get the same S_FALSE as events.
    file = Open(nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    consumer = Consumer();
    ASSERT_NE(consumer, nullptr);
    EXPECT_EQ(consumer->ConsumeEvent(0), S_FALSE);
    EXPECT_EQ(consumer->ConsumeMessage(2, 2, Wide("nobody").c_str()), S_FALSE);
    KTCloseHandle(file);
}

// Without run-time type information the host's callback cannot be asked for
// its second interface: events are dropped rather than crash the query.
TEST_F(ProviderCallbacks, ACallbackWithoutTypeInformationGetsNoEvents) {
    // The callback holds a reference to this counter, so the counter has to outlive it.
    int events = 0;
    IKTCallback* callback = NewNoRttiCallback(events);
    HANDLE file = Open(callback);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ILoggingConsumer2* consumer = Consumer();
    ASSERT_NE(consumer, nullptr);
    EXPECT_EQ(consumer->ConsumeEvent(0), S_FALSE);
    // Messages need only the first interface, so this one is accepted where the event was not.
    EXPECT_EQ(consumer->ConsumeMessage(1, 1, nullptr), S_OK);
    EXPECT_EQ(events, 0);
    KTCloseHandle(file);
    // The file was given this pointer, so the callback is deleted only after the close, and by the
    // unit that created it, which casts back to the concrete class.
    DeleteNoRttiCallback(callback);
}

TEST_F(ProviderCallbacks, TheConsumerAnswersItsIdentifiers) {
    HANDLE file = Open(nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ILoggingConsumer* consumer = Control()->Consumer();
    ASSERT_NE(consumer, nullptr);
    void* asked = nullptr;
    ASSERT_EQ(consumer->QueryInterface(IID_ILoggingConsumer, &asked), S_OK);
    EXPECT_EQ(asked, static_cast<void*>(consumer));
    // A successful QueryInterface adds a reference, which is given back at once; the later checks
    // do not need it.
    static_cast<IUnknown*>(asked)->Release();
    ASSERT_EQ(consumer->QueryInterface(IID_ISynchronizeEvent, &asked), S_OK);
    static_cast<IUnknown*>(asked)->Release();
    KTCloseHandle(file);
}

TEST_F(ProviderCallbacks, NotificationEventsPassToTheStream) {
    HANDLE file = Open(nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // An arbitrary value that is only compared, so no real event object is needed.
    HANDLE event = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234));
    EXPECT_TRUE(KTSetNotificationEvent(file, event));
    EXPECT_EQ(Control()->EventHandle(), event);
    // The same view answers GetHandle through the stream.
    ILoggingConsumer* consumer = Control()->Consumer();
    ISynchronizeEvent* synchronize = nullptr;
    ASSERT_EQ(consumer->QueryInterface(IID_ISynchronizeEvent, reinterpret_cast<void**>(&synchronize)), S_OK);
    HANDLE got = nullptr;
    EXPECT_EQ(synchronize->GetHandle(&got), S_OK);
    EXPECT_EQ(got, event);
    synchronize->Release();
    KTCloseHandle(file);

    // Set before the second open so that the new stream lacks the interface. The consumer still
    // hands out ISynchronizeEvent; the lack shows only when its methods are called, as
    // E_NOINTERFACE.
    Control()->SetFeatures(kTestAllFeatures & ~kTestSynchronizeEvent);
    file = Open(nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(KTSetNotificationEvent(file, event));
    consumer = Control()->Consumer();
    ASSERT_EQ(consumer->QueryInterface(IID_ISynchronizeEvent, reinterpret_cast<void**>(&synchronize)), S_OK);
    EXPECT_EQ(synchronize->GetHandle(&got), E_NOINTERFACE);
    EXPECT_EQ(synchronize->SetEventHandle(&event), E_NOINTERFACE);
    synchronize->Release();
    KTCloseHandle(file);
}

TEST_F(ProviderCallbacks, AClosedHandleIsRefusedWhileTheProviderStillHoldsItsObject) {
    // A provider may keep the consumer it was given (for its own threads)
    // beyond the close; the file object then lives on, but the host's
    // handle is gone, and no export may act on it.
    for (DWORD access : {KT_ACCESS_WRITE, KT_ACCESS_READ}) {
        // The write pass runs first and leaves the held.log that the read pass opens.
        SCOPED_TRACE(access);
        HANDLE file = KTCreateFileEx2W(Wide("held.log").c_str(), access, BarForm().c_str(), nullptr, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ILoggingConsumer* consumer = Control()->Consumer();
        ASSERT_NE(consumer, nullptr);
        // Stands for the reference a provider keeps. It must be taken before the close, or the
        // calls below could reach a destroyed object.
        consumer->AddRef();
        ASSERT_TRUE(KTCloseHandle(file));
        // Still answering the provider.
        EXPECT_EQ(consumer->ConsumeMessage(1, 1, nullptr), S_FALSE);
        // The close last: a second close that went through would let the
        // object go under the calls behind it.
        const std::vector<HandleExport> exports = HandleExports();
        // HandleExports lists KTCloseHandle first, so walking the list backwards makes it the last
        // call.
        for (auto call = exports.rbegin(); call != exports.rend(); ++call)
            EXPECT_EQ(call->second(file), 0) << call->first;
        // Pairs with the AddRef above and may destroy the object, so the consumer is not used
        // after it.
        consumer->Release();
    }
}

}  // namespace
}  // namespace orvek::test
