#pragma once
// The root widget's image cache for attachment previews: one ImageStore over load_preview,
// and the rule that brings a shared picture back after its load failed because its bytes had
// not reached the content store yet (content replicated from peers arrives late).
//
// Threads: UI thread; the store decodes on its own worker.

#include "platform/blobstore/blob_store.h"
#include "platform/ui/image_store.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace chat::attachments {

class Previews {
  public:
    // A cache whose loader is load_preview.
    static std::unique_ptr<Previews> create(ruvo_ui::ImageStoreOptions options = {});
    // A cache over `store` (tests hand in one with their own loader).
    explicit Previews(std::unique_ptr<ruvo_ui::ImageStore> store);

    // The picture at `uri`, requested the first time; never waits. A "ruvo-blob://" picture
    // whose load failed is requested again when the content store has its bytes now, or is
    // fetching them. The store is asked only when its generation has moved since this URI was
    // last looked at, so a card that stays unavailable costs no file-system call per frame.
    ruvo_ui::ImageLookup get(const std::string& uri);

    // The content store's state of blob `id` (lower case), asked again only when the store's
    // change count has moved: what a card waiting for its picture shows, every frame.
    blobstore::BlobState blob_state(const std::string& id);

    // Called as a frame starts drawing: from here, busy() counts only the pictures this frame
    // draws as pending.
    void begin_frame();

    // Whether another frame is needed for pictures: the last frame drew one as pending (it may
    // have arrived since, the cache idle again), or some are still being loaded or decoded.
    // A pure query; hosts may ask it more than once per frame.
    bool busy();

    // Waits until every requested picture is answered (headless rendering only).
    bool block_until_idle(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    ruvo_ui::ImageStore& store() { return *m_store; }

  private:
    std::unique_ptr<ruvo_ui::ImageStore> m_store;
    // Shared pictures seen failed: the content store's generation when each was last checked.
    std::unordered_map<std::string, std::uint64_t> m_failed_checked;
    struct KnownState {
        std::uint64_t generation = 0;
        blobstore::BlobState state = blobstore::BlobState::Unavailable;
    };
    std::unordered_map<std::string, KnownState> m_states;
    // A get answered "pending" since begin_frame.
    bool m_pending_drawn = false;
};

} // namespace chat::attachments
