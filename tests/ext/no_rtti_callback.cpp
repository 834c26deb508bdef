// A host callback compiled without run-time type information, as a host
// built with -fno-rtti hands it over.
#include "ext/no_rtti_callback.h"

namespace orvek::test {
namespace {

class NoRttiCallback final : public IKTCallback2 {
public:
    explicit NoRttiCallback(int& events) : m_events(events) {}
    void OnMessage(uint32_t, uint32_t, const char*) override {}
    void OnEvent(HANDLE, uint32_t) override { ++m_events; }

private:
    int& m_events;
};

}  // namespace

IKTCallback* NewNoRttiCallback(int& events) { return new NoRttiCallback(events); }
void DeleteNoRttiCallback(IKTCallback* callback) { delete static_cast<NoRttiCallback*>(callback); }

}  // namespace orvek::test
