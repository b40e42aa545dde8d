/*
 * Runs image loading and decoding on one worker thread while the owning thread only touches the
 * entry map. `get` adds a Pending entry and queues its URI; the worker pops it, loads and decodes,
 * pushes an Answer and bumps `m_answered`. The next `get`, `poll`, `is_idle` or `retry_failed`
 * moves answers into entries. `m_in_flight` caps queued-plus-unread requests at the answer queue's
 * capacity, so the worker's push always has room. Eviction happens only in `poll`, so pointers
 * handed out by `get` live until then.
 */
#include "platform/ui/image_store.h"

namespace ruvo_ui {

std::unique_ptr<ImageStore> ImageStore::create(ImageLoader loader, ImageStoreOptions options)
{
    // The constructor is private, so callers must go through `create`, which can reach it from
    // inside the class.
    return std::unique_ptr<ImageStore>(new ImageStore(std::move(loader), options));
}

// Both queues get at least one slot, so a `queue_capacity` of 0 still lets one request through at
// a time.
ImageStore::ImageStore(ImageLoader loader, ImageStoreOptions options)
    : m_loader(std::move(loader)), m_options(options),
      m_requests(std::max<std::size_t>(1, options.queue_capacity)),
      m_answers(std::max<std::size_t>(1, options.queue_capacity))
{
    // The thread starts in the body, after every member is built, so the worker never sees an
    // unconstructed queue or semaphore.
    m_worker = std::thread([this] { run_worker(); });
}

ImageStore::~ImageStore()
{
    // `m_stop` is set before the release, so the woken worker sees it and returns; `join` then
    // finishes before any member is destroyed, leaving queued requests unserved.
    m_stop = true;
    m_work.release();
    m_worker.join();
}

void ImageStore::run_worker()
{
    while (true) {
        m_work.acquire();
        if (m_stop)
            return;
        auto uri = m_requests.try_pop();
        if (!uri)
            continue;
        // Stays a failure when there is no loader or the loader returns nothing.
        util::Result<Image> result = util::fail("no picture at this address");
        if (auto bytes = m_loader ? m_loader(*uri) : std::nullopt)
            result = decode_image(*bytes, m_options.limits);
        // The owner never has more requests out than the answer queue holds, so this fits.
        m_answers.try_push(Answer{std::move(*uri), std::move(result)});
        {
            std::lock_guard lock(m_wake_mutex);
            // The counter is bumped under the mutex so the wait predicate in `block_until_idle`
            // cannot miss an answer between its check and its sleep.
            ++m_answered;
        }
        m_wake_owner.notify_all();
    }
}

void ImageStore::poll()
{
    take_answers();
    evict();
}

void ImageStore::take_answers()
{
    while (auto answer = m_answers.try_pop()) {
        if (m_in_flight > 0)
            --m_in_flight;
        auto it = m_entries.find(answer->uri);
        if (it == m_entries.end())
            continue; // forgotten meanwhile
        Entry& entry = it->second;
        entry.queued = false;
        if (entry.state != ImageState::Pending)
            continue; // a second answer for a URI that was forgotten and asked again
        if (answer->image) {
            entry.state = ImageState::Ready;
            entry.image = std::move(*answer->image);
            // Four bytes per pixel: a 320×180 picture adds 230400 bytes.
            m_cached_bytes += entry.image.pixels.size() * 4;
        } else {
            entry.state = ImageState::Failed;
            entry.error = answer->image.error().message;
        }
    }
}

void ImageStore::evict()
{
    // Only Ready entries hold counted bytes, so each pass scans for the Ready entry with the
    // smallest `last_used` tick; if none is Ready it stops.
    while (m_cached_bytes > m_options.max_cached_bytes) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.state == ImageState::Ready &&
                (oldest == m_entries.end() || it->second.last_used < oldest->second.last_used))
                oldest = it;
        if (oldest == m_entries.end())
            return;
        m_cached_bytes -= oldest->second.image.pixels.size() * 4;
        m_entries.erase(oldest);
    }
}

void ImageStore::enqueue(const std::string& uri, Entry& entry)
{
    if (entry.state != ImageState::Pending || entry.queued)
        return;
    // Keep the answers that can be outstanding within the answer queue's capacity.
    if (m_in_flight < m_answers.capacity() && m_requests.try_push(uri)) {
        entry.queued = true;
        ++m_in_flight;
        m_work.release();
    }
}

ImageLookup ImageStore::get(std::string_view uri)
{
    // Answers only: eviction waits for poll, so pictures handed out earlier in this frame stay.
    take_answers();
    // A URI seen for the first time gets a default entry, which is Pending; the tick bump marks it
    // most recently used for eviction.
    auto [it, inserted] = m_entries.try_emplace(std::string(uri));
    Entry& entry = it->second;
    entry.last_used = ++m_tick;
    enqueue(it->first, entry);
    switch (entry.state) {
    case ImageState::Ready:
        return {ImageState::Ready, &entry.image, {}};
    case ImageState::Failed:
        return {ImageState::Failed, nullptr, entry.error};
    case ImageState::Pending:
        break;
    }
    return {};
}

bool ImageStore::is_idle()
{
    // Includes eviction, so pointers from earlier `get` calls may be invalid after this.
    poll();
    bool idle = true;
    for (auto& [uri, entry] : m_entries) {
        if (entry.state == ImageState::Pending) {
            idle = false;
            enqueue(uri, entry);
        }
    }
    return idle;
}

bool ImageStore::block_until_idle(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // is_idle queues the requests that did not fit while answers drain.
    while (!is_idle()) {
        std::unique_lock lock(m_wake_mutex);
        // `seen` is read under the lock; the predicate also wakes on answers already waiting in
        // the queue, so a push that happened before this wait is not slept through.
        auto seen = m_answered;
        if (!m_wake_owner.wait_until(lock, deadline,
                                     [&] { return m_answered != seen || m_answers.size() > 0; }))
            return is_idle();
    }
    return true;
}

void ImageStore::forget(std::string_view uri)
{
    auto it = m_entries.find(std::string(uri));
    if (it == m_entries.end())
        return;
    // An answer still in flight for this URI finds no entry later and is dropped by
    // `take_answers`.
    if (it->second.state == ImageState::Ready)
        m_cached_bytes -= it->second.image.pixels.size() * 4;
    m_entries.erase(it);
}

bool ImageStore::retry_failed(std::string_view uri)
{
    take_answers();
    auto it = m_entries.find(std::string(uri));
    if (it == m_entries.end() || it->second.state != ImageState::Failed)
        return false;
    Entry& entry = it->second;
    // `queued` is already false here, because the failing answer was taken, so `enqueue` below can
    // queue it again.
    entry.state = ImageState::Pending;
    entry.error.clear();
    enqueue(it->first, entry);
    return true;
}

} // namespace ruvo_ui
