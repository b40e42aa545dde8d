// The blob exchange of the network side: fetching blobs the local store lacks from members one
// at a time, and serving members the blobs they ask for, each on a stream of its own.

#include "platform/ui/sync/sync_network.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

namespace ruvo_ui::sync {

namespace {

constexpr auto await_tuple = asio::experimental::as_tuple(asio::use_awaitable);
using Clock = std::chrono::steady_clock;
// A member that leaves a blob request unanswered this long is passed over.
constexpr auto blob_answer_deadline = std::chrono::seconds(60);

} // namespace

void Network::start_fetch(const BlobHash& id)
{
    if (fetches.contains(id))
        return;
    if (fetcher && fetcher->store().has(blob_id_of(id))) {
        fetcher->finish_stored(id);
        return;
    }
    auto& fetch = fetches[id];
    for (const auto& [peer, session] : current)
        fetch.untried.push_back(peer);
    ask_next(id);
}

void Network::ask_next(const BlobHash& id)
{
    auto it = fetches.find(id);
    if (it == fetches.end())
        return;
    auto& fetch = it->second;
    fetch.asking.reset();
    while (!fetch.untried.empty()) {
        auto peer = fetch.untried.back();
        fetch.untried.pop_back();
        auto session = current.find(peer);
        if (session == current.end())
            continue;
        fetch.asking = peer;
        fetch.asked = Clock::now();
        send_control(*session->second, BlobWant{id});
        return;
    }
    fetches.erase(it);
    if (fetcher)
        fetcher->finish_unavailable(id);
    if (wake_ui)
        wake_ui();
}

asio::awaitable<void> Network::serve_blobs(std::shared_ptr<Session> session)
{
    auto self_ref = shared_from_this();
    session->serving = true;
    while (!session->wants.empty() && !session->ended && fetcher) {
        auto id = session->wants.front();
        session->wants.pop_front();
        // Reading up to 32 MiB from disk on the strand would stall every connection meanwhile.
        co_await asio::post(io.get_executor(), asio::use_awaitable);
        auto bytes = fetcher->store().get(blob_id_of(id));
        co_await asio::post(strand, asio::use_awaitable);
        if (session->ended)
            break;
        if (!bytes || bytes->empty() || bytes->size() > max_blob_bytes) {
            send_control(*session, BlobGone{id});
            continue;
        }
        auto stream = co_await session->conn.open_uni();
        if (!stream)
            break;
        auto size = bytes->size();
        auto header = encode_frame(BlobData{id, size});
        auto sent = co_await session->conn.write(*stream, std::move(header));
        if (sent)
            sent = co_await session->conn.write(*stream, std::move(*bytes));
        if (sent)
            sent = co_await session->conn.finish(*stream);
        if (!sent)
            break;
        counters.blobs_served++;
    }
    session->serving = false;
}

asio::awaitable<void> Network::accept_blobs(std::shared_ptr<Session> session)
{
    auto self_ref = shared_from_this();
    while (!session->ended) {
        auto stream = co_await session->conn.accept_uni();
        if (!stream)
            co_return;
        asio::co_spawn(strand, receive_blob(session, *stream), asio::detached);
    }
}

asio::awaitable<void> Network::receive_blob(std::shared_ptr<Session> session, std::int64_t stream)
{
    auto self_ref = shared_from_this();
    auto header = co_await read_frame(session->conn, stream, 64);
    auto* data = header && *header ? std::get_if<BlobData>(&**header) : nullptr;
    if (!data) {
        end_session(session, "a blob stream without a blob header");
        co_return;
    }
    auto id = data->id;
    Bytes bytes;
    if (auto read = co_await read_bytes(session->conn, stream, bytes, data->size); !read)
        co_return; // the session's reader notices the closed connection
    auto fetch = fetches.find(id);
    if (fetch == fetches.end() || fetch->second.asking != session->peer || !fetcher)
        co_return; // not asked for, or asked of someone else meanwhile: dropped
    // Hashing and writing 32 MiB is done off the strand too.
    co_await asio::post(io.get_executor(), asio::use_awaitable);
    auto stored = fetcher->store().put_checked(bytes, blob_id_of(id));
    co_await asio::post(strand, asio::use_awaitable);
    if (!stored) {
        spdlog::warn("sync: blob {} from {} not stored: {}", blob_id_of(id).substr(0, 12),
                     short_id(session->peer), stored.error().message);
        ask_next(id);
        co_return;
    }
    fetches.erase(id);
    counters.blobs_fetched++;
    fetcher->finish_stored(id);
    if (wake_ui)
        wake_ui();
}

// Asks the next member when one has left a blob request unanswered for a minute.
asio::awaitable<void> Network::watch_fetches()
{
    auto self_ref = shared_from_this();
    asio::steady_timer tick(strand);
    while (!stopping) {
        tick.expires_after(std::chrono::seconds(5));
        co_await tick.async_wait(await_tuple);
        std::vector<BlobHash> late;
        for (const auto& [id, fetch] : fetches)
            if (fetch.asking && Clock::now() - fetch.asked > blob_answer_deadline)
                late.push_back(id);
        for (const auto& id : late)
            ask_next(id);
    }
}

} // namespace ruvo_ui::sync
