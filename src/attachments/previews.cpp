#include "attachments/previews.h"

#include "attachments/content_uri.h"
#include "attachments/preview_loader.h"
#include "platform/blobstore/blobstore.h"

namespace chat::attachments {

std::unique_ptr<Previews> Previews::create(ruvo_ui::ImageStoreOptions options)
{
    return std::make_unique<Previews>(ruvo_ui::ImageStore::create(load_preview, options));
}

Previews::Previews(std::unique_ptr<ruvo_ui::ImageStore> store) : m_store(std::move(store)) {}

ruvo_ui::ImageLookup Previews::get(const std::string& uri)
{
    auto lookup = m_store->get(uri);
    if (lookup.state == ruvo_ui::ImageState::Pending)
        m_pending_drawn = true;
    if (lookup.state != ruvo_ui::ImageState::Failed) {
        if (lookup.ready() && !m_failed_checked.empty() && m_failed_checked.erase(uri) > 0) {
            if (auto id = blob_id_of(uri))
                m_states.erase(*id);
        }
        return lookup;
    }
    auto id = blob_id_of(uri);
    if (!id)
        return lookup;
    // A failure is checked once when first seen (the bytes may have landed between the load
    // and now), then again only after the store changed.
    auto generation = blobstore::generation();
    auto [checked, first] = m_failed_checked.try_emplace(uri, generation);
    if (!first && checked->second == generation)
        return lookup;
    checked->second = generation;
    // Decoding means the bytes are here; Loading that they are on their way.
    bool arriving = blob_state(*id) != blobstore::BlobState::Unavailable;
    if (arriving && m_store->retry_failed(uri)) {
        m_pending_drawn = true;
        return m_store->get(uri);
    }
    return lookup;
}

blobstore::BlobState Previews::blob_state(const std::string& id)
{
    // The count first: a change between the two reads leaves an entry that the next, higher
    // count refreshes.
    auto generation = blobstore::generation();
    auto [known, fresh] = m_states.try_emplace(id);
    if (fresh || known->second.generation != generation)
        known->second = {generation, blobstore::state(id)};
    return known->second.state;
}

void Previews::begin_frame()
{
    m_pending_drawn = false;
}

bool Previews::busy()
{
    // A picture drawn as pending may have arrived since, with the cache idle again: the next
    // frame shows it.
    return m_pending_drawn || !m_store->is_idle();
}

bool Previews::block_until_idle(std::chrono::milliseconds timeout)
{
    return m_store->block_until_idle(timeout);
}

} // namespace chat::attachments
