// Stand-ins while the library of this tree lacks the metadata, comment and
// seek exports: the tool builds, reports none, and refuses --start.
#include "errors.h"
#include "extras.h"

namespace orvek::cli {

#ifndef ORVEK_CLI_HAS_SEEK
bool SeekTime(LogFile&, uint64_t) { throw ToolError("--start needs a library with KTSeekTime"); }
#endif

#ifndef ORVEK_CLI_HAS_METADATA
bool HasMetadataExports() { return false; }
std::vector<MetadataRecord> ReadMetadata(LogFile&) { return {}; }
void WriteMetadata(LogFile& file, const std::vector<uint8_t>&, uint8_t) {
    throw ToolError("cannot write metadata to " + file.Path() + ": the library has no KTWriteMetadata");
}
std::vector<CommentAttribute> ReadComments(LogFile&) { return {}; }
void WriteComment(LogFile& file, const CommentAttribute&) {
    throw ToolError("cannot set comments of " + file.Path() + ": the library has no KTSetCommentAttributeString");
}
#endif

}  // namespace orvek::cli
