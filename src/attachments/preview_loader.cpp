#include "attachments/preview_loader.h"

#include "attachments/content_uri.h"
#include "attachments/demo_pictures.h"
#include "platform/blobstore/blobstore.h"

namespace chat::attachments {

std::optional<std::vector<std::uint8_t>> load_preview(std::string_view uri)
{
    if (uri.starts_with(demo_scheme))
        return demo_picture_png(uri);
    // The store names blobs in lower case; a reference written in upper case is the same blob.
    auto id = blob_id_of(uri);
    if (!id)
        return std::nullopt;
    auto bytes = blobstore::get(*id);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return std::move(*bytes);
}

} // namespace chat::attachments
