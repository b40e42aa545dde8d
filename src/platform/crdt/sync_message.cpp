/*
 * Turns a SyncMessage into bytes and back, in the layout the header gives. Encoding writes the
 * fields in order and checks nothing. Decoding reads them in the same order and stops at the first
 * framing, limit or ordering breach. So a returned message has strictly ascending hash lists, at
 * most max_sync_haves summaries, and changes whose framing was walked but whose contents were not
 * parsed.
 */
#include "platform/crdt/sync_message.h"

#include "platform/crdt/bytes.h"

#include <algorithm>

namespace crdt {

namespace {

void write_hashes(ByteWriter& w, std::span<const ChangeHash> hashes)
{
    w.uleb(hashes.size());
    for (const auto& h : hashes)
        w.raw(h);
}

util::Result<std::vector<ChangeHash>> read_hashes(ByteReader& r, const char* what)
{
    std::uint64_t n = r.count(sizeof(ChangeHash));
    if (!r.ok())
        return util::fail("the {} of a sync message are truncated", what);
    if (n > max_sync_hashes)
        return util::fail("a sync message lists {} {}, more than {}", n, what, max_sync_hashes);
    std::vector<ChangeHash> out(n);
    for (auto& h : out) {
        auto b = r.raw(h.size());
        std::copy(b.begin(), b.end(), h.begin());
    }
    // Strict less-than rejects repeats as well as disorder: both {low, low} and {high, low} fail.
    for (std::size_t i = 1; i < out.size(); ++i)
        if (!(out[i - 1] < out[i]))
            return util::fail("the {} of a sync message are not strictly ascending", what);
    return out;
}

} // namespace

Bytes encode_sync_message(const SyncMessage& message)
{
    ByteWriter w;
    // Type and version come first, so the decoder can refuse foreign input before it reads any
    // list.
    w.u8(sync_message_type);
    w.u8(sync_message_version);
    write_hashes(w, message.heads);
    write_hashes(w, message.need);
    w.uleb(message.have.size());
    // The decoder reads each filter as a length followed by that many bytes and hands those bytes
    // to BloomFilter::decode.
    for (const auto& have : message.have) {
        write_hashes(w, have.last_sync);
        w.bytes(have.bloom.encode());
    }
    // The changes are written as they stand, so message.changes must already carry each change's
    // length prefix and change_count must match it; nothing here checks either.
    w.uleb(message.change_count);
    w.raw(message.changes);
    return w.take();
}

util::Result<SyncMessage> decode_sync_message(std::span<const std::uint8_t> bytes)
{
    // The size is checked before any parsing, so an oversized input costs no decoding work.
    if (bytes.size() > max_sync_message_bytes)
        return util::fail("a sync message of {} bytes is larger than {}", bytes.size(),
                          max_sync_message_bytes);
    ByteReader r(bytes);
    std::uint8_t type = r.u8();
    std::uint8_t version = r.u8();
    if (!r.ok() || type != sync_message_type)
        return util::fail("this is not a sync message");
    if (version != sync_message_version)
        return util::fail("sync message version {} is not supported", version);
    SyncMessage m;
    auto heads = read_hashes(r, "heads");
    if (!heads)
        return std::unexpected(heads.error());
    m.heads = std::move(*heads);
    auto need = read_hashes(r, "needed hashes");
    if (!need)
        return std::unexpected(need.error());
    m.need = std::move(*need);
    std::uint64_t haves = r.count(2);
    if (!r.ok() || haves > max_sync_haves)
        return util::fail("a sync message has a bad number of summaries");
    for (std::uint64_t i = 0; i < haves; ++i) {
        auto last_sync = read_hashes(r, "last shared heads");
        if (!last_sync)
            return std::unexpected(last_sync.error());
        std::uint64_t len = r.count(1);
        auto bits = r.raw(len);
        if (!r.ok())
            return util::fail("the Bloom filter of a sync message is truncated");
        auto bloom = BloomFilter::decode(bits);
        if (!bloom)
            return std::unexpected(bloom.error());
        m.have.push_back(SyncHave{std::move(*last_sync), std::move(*bloom)});
    }
    std::uint64_t changes = r.count(2);
    if (!r.ok())
        return util::fail("the changes of a sync message are truncated");
    if (changes > max_sync_changes)
        return util::fail("a sync message carries {} changes, more than {}", changes,
                          max_sync_changes);
    // The start is recorded so that the changes, length prefixes included, can later be copied as
    // one block; the loop below only checks their framing.
    std::size_t begin = r.position();
    for (std::uint64_t i = 0; i < changes; ++i) {
        std::uint64_t len = r.uleb();
        r.raw(len);
        if (!r.ok())
            return util::fail("change {} of a sync message is truncated", i);
        // A body such as {1, 3, 9, 2, 3} (one change of three bytes) passes these checks; its
        // contents are left to Document::apply_changes.
        if (len == 0)
            return util::fail("change {} of a sync message is empty", i);
        if (len > max_change_bytes)
            return util::fail("change {} of a sync message has {} bytes, more than the {} a "
                              "change may have",
                              i, len, max_change_bytes);
    }
    // The copy below runs to the end of the input, so any extra bytes would otherwise be handed on
    // as part of the changes.
    if (!r.at_end())
        return util::fail("{} bytes follow the last change of a sync message", r.remaining());
    m.changes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(begin), bytes.end());
    m.change_count = changes;
    return m;
}

} // namespace crdt
