// The file format as the public header orvek/format.h gives it to hosts
// agrees with the constants and the type table the library works with.
#include <gtest/gtest.h>

#include "io/file_format.h"
#include "objects/variable_layouts.h"
#include "orvek/format.h"

namespace orvek {
namespace {

// Each pair is compared at compile time, so a constant changed on one side alone stops the build
// at the assertion that names it. The KT_ macros are the side hosts compile against, the format
// constants the side the library uses.
static_assert(KT_BLOCK_SIGNATURE == format::kBlockSignature);
static_assert(KT_BLOCK_SIZE == format::kBlockSize);
static_assert(KT_API_NUMBER == format::kApiNumber);
static_assert(KT_API_WITH_INDEX_REGION == format::kApiWithIndexRegion);
static_assert(KT_API_WITH_COMMENT_REGION == format::kApiWithCommentRegion);
static_assert(KT_MAX_COMPRESSION_LEVEL == format::kMaxCompressionLevel);
static_assert(KT_TYPE_CONTAINER == format::kTypeContainer);
static_assert(KT_COMPRESSION_STORED == format::kCompressionStored);
static_assert(KT_COMPRESSION_DEFLATE == format::kCompressionDeflate);
static_assert(KT_CONTAINER_SIZE == format::kContainerSize);
// The sizeof and offsetof checks cover what equal constants cannot: a field added to or moved
// within the public structure changes its layout while the macros still agree.
static_assert(sizeof(KTContainerHeader) == format::kContainerHeadersSize);
static_assert(offsetof(KTContainerHeader, compressionMethod) == format::kContainerMethodOffset);
static_assert(offsetof(KTContainerHeader, unpackedSize) == format::kContainerUnpackedSizeOffset);
static_assert(KT_LAST_TABLE_TYPE == format::kLastTableType);
static_assert(KT_TYPE_INDEX == format::kTypeIndex);
static_assert(KT_INDEX_VERSION_TIME_INDEX == format::kIndexVersionTimeIndex);
static_assert(KT_INDEX_VERSION_DIRECTORY == format::kIndexVersionDirectory);
static_assert(KT_INDEX_PAYLOAD_LENGTH_OFFSET == format::kIndexPayloadLengthOffset);
static_assert(KT_INDEX_PAYLOAD_OFFSET == format::kIndexObjectPayloadOffset);
static_assert(KT_INDEX_MAX_PAYLOAD == format::kIndexObjectMaxPayload);
static_assert(KT_TIME_INDEX_PREAMBLE_SIZE == format::kTimeIndexPreambleSize);
static_assert(sizeof(KTTimeIndexEntry) == format::kTimeIndexEntrySize);
static_assert(KT_DIRECTORY_PREAMBLE_SIZE == format::kDirectoryPreambleSize);
static_assert(sizeof(KTReadPosition) == format::kDirectoryRecordSize);
static_assert(KT_TYPE_RECORD == format::kTypeRecord);
static_assert(KT_RECORD_KIND_OFFSET == format::kRecordKindOffset);
static_assert(KT_RECORD_KIND_COMMENT == format::kRecordKindComment);

// A type without a layout must count as not padded, and so must one whose layout is unpadded: type
// 6 gives true, type 117 false, type 0 false for want of a layout. The range runs to 300, well
// beyond 132, the highest type with a layout, so the macro must also reject numbers behind the
// table.
TEST(PublicFormat, PaddedFamilyIsTheTypeTables) {
    for (uint32_t type = 0; type <= 300; ++type) {
        const variable::Layout* layout = variable::LayoutForType(type);
        bool padded = layout != nullptr && layout->Padded();
        EXPECT_EQ(static_cast<bool>(KT_OBJECT_TYPE_IS_PADDED(type)), padded) << "type " << type;
    }
}

}  // namespace
}  // namespace orvek
