// Member memory of variable-length objects. The readers prefer the file's
// member scratch block, so that a host which frees each object before reading
// the next causes no allocation per object; while that block is lent, every
// further object gets a heap block of its own. The two are told apart by
// address when they come back.
#include <cstdlib>

#include "core/kt_file.h"
#include "objects/variable_layouts.h"

namespace orvek {

bool YKTFile::AllocateMemberBlocks(const MemberRequest* requests, int count) {
    auto refuse = [&] {
        for (int i = 0; i < count; ++i)
            if (requests[i].pointer != nullptr) *requests[i].pointer = nullptr;
        return false;
    };
    if (count < 0 || count > 4) {
        count = count < 0 ? 0 : count;
        return refuse();
    }

    // Every share is checked before it is rounded, so neither the rounding
    // nor the sum can wrap, and a block too large to hand out is refused
    // before anything is allocated.
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        if (requests[i].size > variable::kMaxMemberBlock) return refuse();
        total += (requests[i].size + 7) & ~uint64_t{7};
    }
    if (total > variable::kMaxMemberBlock) return refuse();

    uint8_t* block;
    if (m_memberScratch.Used()) {
        // A zero-byte request still needs a block of its own to give back.
        block = static_cast<uint8_t*>(std::malloc(total == 0 ? 1 : static_cast<size_t>(total)));
        if (block == nullptr) return refuse();
    } else {
        if (!m_memberScratch.Reserve(total)) return refuse();
        block = m_memberScratch.Buffer();
        m_memberScratch.SetUsed(true);
    }

    uint64_t offset = 0;
    for (int i = 0; i < count; ++i) {
        if (requests[i].pointer != nullptr) *requests[i].pointer = block + offset;
        offset += (requests[i].size + 7) & ~uint64_t{7};
    }
    return true;
}

void YKTFile::ReleaseMemberBlock(void* block) {
    if (block == nullptr) return;
    if (block == m_memberScratch.Buffer())
        m_memberScratch.SetUsed(false);
    else
        std::free(block);
}

}  // namespace orvek
