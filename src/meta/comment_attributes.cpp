// The comment attribute exports behind the handle check. Every one of them
// loads the stored attributes first, once per handle; changes reach the file
// only at close.
#include <cstring>
#include <iterator>

#include "core/kt_file.h"
#include "ext/provider_records.h"

namespace orvek {
namespace {

// The getters' rule: the text with its zero unit when the buffer holds
// 2 * (length + 1) bytes; otherwise nothing copied, and the size says what
// was needed. No text (no such attribute): size 0.
BOOL CopyText(const platform::WideString* text, WCHAR* buffer, DWORD* bufferBytes) {
    if (text == nullptr) {
        *bufferBytes = 0;
        return 0;
    }
    const uint64_t needed = 2 * (static_cast<uint64_t>(text->size()) + 1);
    if (needed > UINT32_MAX) {
        // Not even the size fits the answer: the largest one says "more".
        *bufferBytes = UINT32_MAX;
        return 0;
    }
    const bool fits = *bufferBytes >= needed;
    *bufferBytes = static_cast<DWORD>(needed);
    if (!fits) return 0;
    std::memcpy(buffer, text->data(), text->size() * sizeof(WCHAR));
    buffer[text->size()] = 0;
    return 1;
}

}  // namespace

BOOL YKTFile::SetCommentAttributeString(const WCHAR* name, const WCHAR* value) {
    if (name == nullptr || value == nullptr) return 0;
    // A writing handle in a provider hands its attributes over as options at
    // the close: a provider without them could never keep this one, and a 1
    // here would lose it silently. (A read-only handle keeps attributes only
    // in memory, with a file as with a provider.)
    const bool storesAtClose = m_access == kAccessWrite || m_access == kAccessUpdate;
    if (storesAtClose && !HasCaches() && !ext::TakesOptions(m_stream)) return 0;
    if (UpdateWouldContradictObjects()) return 0;
    // Unknown attributes cannot be changed: the change would replace them.
    if (!LoadCommentAttributesIfNeeded()) return 0;
    m_commentAttributes[platform::WideString(name)] = CommentEntry{platform::WideString(value), true};
    return 1;
}

BOOL YKTFile::GetNumCommentAttributes(DWORD* count) {
    if (count == nullptr || !LoadCommentAttributesIfNeeded()) return 0;
    *count = static_cast<DWORD>(m_commentAttributes.size());
    return 1;
}

BOOL YKTFile::GetCommentAttributeName(DWORD index, WCHAR* buffer, DWORD* bufferBytes) {
    if (buffer == nullptr || bufferBytes == nullptr || !LoadCommentAttributesIfNeeded()) return 0;
    if (index >= m_commentAttributes.size()) return CopyText(nullptr, buffer, bufferBytes);
    auto entry = std::next(m_commentAttributes.begin(), static_cast<std::ptrdiff_t>(index));
    return CopyText(&entry->first, buffer, bufferBytes);
}

BOOL YKTFile::GetCommentAttributeString(const WCHAR* name, WCHAR* buffer, DWORD* bufferBytes) {
    if (name == nullptr || buffer == nullptr || bufferBytes == nullptr || !LoadCommentAttributesIfNeeded()) return 0;
    auto entry = m_commentAttributes.find(platform::WideString(name));
    return CopyText(entry != m_commentAttributes.end() ? &entry->second.value : nullptr, buffer, bufferBytes);
}

}  // namespace orvek
