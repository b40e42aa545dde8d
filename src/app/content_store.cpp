#include "app/content_store.h"

#include "platform/blobstore/blobstore.h"
#include "platform/blobstore/fs_blob_store.h"
#include "platform/ui/window_host.h"

namespace chat::app {

void install_content_store()
{
    auto root = blobstore::FsBlobStore::default_root();
    auto store =
        std::make_shared<blobstore::FsBlobStore>(root, 33'554'432, 268'435'456, 8'192, 16'384);
    // A card whose shared picture is not here yet (its blob is missing, or still arriving from a
    // peer) must show it once it lands. The store reports every change of a blob's state, so the
    // frame loop is woken exactly then; the alternative, drawing frames at a steady rate while
    // any card waits, would redraw the window and look at the disk for the whole of a fetch
    // that may take minutes. The cards recheck failed pictures only when the store's change
    // count has moved (attachments::Previews).
    store->set_change_listener(ruvo_ui::request_frame);
    blobstore::set_store(std::move(store));
}

} // namespace chat::app
