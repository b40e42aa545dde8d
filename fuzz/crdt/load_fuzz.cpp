// Loads arbitrary bytes as a saved document; whatever loads must save and load again unchanged,
// and must then survive everything a program does with a document: reads, local edits, commit,
// rollback, handing its changes to a fresh replica (which reads the history the load left
// unread), fork and merge, and a peer's change that fails to apply (which recomputes the state
// from that history). A history that cannot be read gives no changes, and the rest still works.
//
// The first input byte picks the framing: 0 feeds the rest as a whole file; 1 wraps the rest as
// an uncompressed body behind a correct header and checksum, 2 as a Brotli-compressed body, so
// the fuzzer reaches the change, operation and state decoders behind the checksum; 3 and 4 do the
// same with the header of format 2, 5 and 6 with that of format 3.

#include "platform/crdt/bytes.h"
#include "platform/crdt/document.h"
#include "platform/util/sha256.h"

#include <algorithm>
#include <cstdlib>
#include <variant>

namespace {

crdt::Bytes wrap(std::uint8_t version, std::span<const std::uint8_t> body, std::uint8_t compression,
                 std::uint64_t body_len)
{
    crdt::ByteWriter w;
    w.raw(std::string_view("RVCD"));
    w.u8(version);
    w.u8(compression);
    w.uleb(body_len);
    w.bytes(body);
    w.raw(util::sha256(w.out()));
    return w.take();
}

void require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Found {
    std::vector<crdt::ObjId> maps, lists, texts;
};

// Reads every object reachable from the root (a bounded number of them), as a viewer would.
Found read_all(const crdt::Document& doc)
{
    Found found;
    std::vector<crdt::ObjectRef> todo{{crdt::ObjType::Map, crdt::root}};
    auto visit = [&](const std::optional<crdt::Value>& v) {
        if (v)
            if (auto* ref = std::get_if<crdt::ObjectRef>(&v->v))
                todo.push_back(*ref);
    };
    for (std::size_t seen = 0; !todo.empty() && seen < 64; ++seen) {
        crdt::ObjectRef ref = todo.back();
        todo.pop_back();
        require(doc.object_type(ref.id) == ref.type);
        (void)doc.object_version(ref.id);
        std::size_t n = doc.length(ref.id);
        switch (ref.type) {
        case crdt::ObjType::Map: {
            found.maps.push_back(ref.id);
            auto keys = doc.keys(ref.id);
            require(keys.size() == n);
            for (const auto& k : keys) {
                visit(doc.get(ref.id, k));
                require(!doc.get_all(ref.id, k).empty());
            }
            break;
        }
        case crdt::ObjType::List:
            found.lists.push_back(ref.id);
            for (std::size_t i = 0; i < std::min<std::size_t>(n, 16); ++i) {
                visit(doc.get(ref.id, i));
                (void)doc.get_all(ref.id, i);
            }
            require(!doc.get(ref.id, n));
            break;
        case crdt::ObjType::Text: {
            found.texts.push_back(ref.id);
            auto t = doc.text(ref.id);
            require(t.has_value());
            break;
        }
        }
    }
    return found;
}

// A few writes touching every kind of object found.
void edit(crdt::Document& doc, const Found& found, std::int64_t n)
{
    for (const auto& m : found.maps) {
        (void)doc.put(m, "fuzz", n);
        for (const auto& k : doc.keys(m)) {
            (void)doc.put(m, k, n);
            (void)doc.increment(m, k, 1);
            (void)doc.delete_key(m, k);
            break;
        }
    }
    for (const auto& l : found.lists) {
        std::size_t len = doc.length(l);
        (void)doc.insert(l, len / 2, n);
        if (len > 0) {
            (void)doc.set(l, 0, "x");
            (void)doc.delete_index(l, len);
        }
    }
    for (const auto& t : found.texts) {
        std::size_t len = doc.length(t);
        (void)doc.splice_text(t, len / 2, std::min<std::size_t>(len / 2, 2), "ab\xc3\xa9");
    }
}

// A change by an actor of its own, on top of the document's heads, putting a value into an object
// that does not exist: it passes decoding and fails to apply, so the document recomputes its state
// from its history.
crdt::Bytes failing_change(const std::vector<crdt::ChangeHash>& heads)
{
    crdt::ActorId stranger{};
    stranger.fill(0xee);
    std::vector<crdt::ChangeHash> deps = heads;
    std::sort(deps.begin(), deps.end());
    constexpr std::uint64_t start = std::uint64_t{1} << 60;
    crdt::ByteWriter change;
    change.u8(1);
    change.raw(stranger);
    change.uleb(1); // seq
    change.uleb(start);
    change.sleb(0);
    change.str("");
    change.uleb(deps.size());
    for (const auto& d : deps)
        change.raw(d);
    change.uleb(0); // no other actors
    change.uleb(1); // one operation
    change.u8(0);   // Put into a map key
    change.uleb(start - 1);
    change.uleb(0); // made by the author, who never made it
    change.str("k");
    change.uleb(0); // no predecessors
    change.u8(0);   // no value
    crdt::ByteWriter out;
    out.bytes(change.out());
    return out.take();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    crdt::Bytes file;
    std::uint8_t version = data[0] >= 5 ? 3 : data[0] >= 3 ? 2 : 4;
    if (data[0] == 1 || data[0] == 3 || data[0] == 5) {
        file = wrap(version, rest, 0, rest.size());
    } else if ((data[0] == 2 || data[0] == 4 || data[0] == 6) && rest.size() >= 2) {
        // Two bytes of claimed body length (kept near the input's size, so each run stays fast),
        // then the compressed stream.
        std::uint64_t claimed = static_cast<std::uint64_t>(rest[0]) << 8 | rest[1];
        file = wrap(version, rest.subspan(2), 3,
                    std::min<std::uint64_t>(claimed, 8 * rest.size() + 64));
    } else {
        file.assign(rest.begin(), rest.end());
    }
    auto loaded = crdt::Document::load(file);
    if (!loaded)
        return 0;
    crdt::Document& doc = *loaded;
    auto again = crdt::Document::load(doc.save());
    require(again && again->canonical_dump() == doc.canonical_dump() &&
            again->get_heads() == doc.get_heads());

    Found found = read_all(doc);

    // Everything the document holds reaches a fresh replica through its changes, unless its
    // history cannot be read: then it hands out none.
    crdt::Bytes changes = doc.get_changes();
    if (!changes.empty() || doc.get_heads().empty()) {
        crdt::Document replica;
        require(replica.apply_changes(changes).has_value() &&
                replica.get_heads() == doc.get_heads());
        (void)read_all(replica);
    } else {
        require(doc.get_change_graph().empty());
    }

    // Local edits, committed; then more, rolled back.
    edit(doc, found, 1);
    doc.commit();
    std::string committed = doc.canonical_dump();
    edit(doc, found, 2);
    doc.rollback();
    require(doc.canonical_dump() == committed);

    // Fork and merge both ways.
    crdt::Document other = doc.fork();
    edit(other, read_all(other), 3);
    other.commit();
    require(doc.merge(other).has_value() && other.merge(doc).has_value());
    require(doc.get_heads() == other.get_heads());

    // A peer's change that fails to apply makes the document recompute its state from history.
    require(!doc.apply_changes(failing_change(doc.get_heads())));
    (void)read_all(doc);
    edit(doc, read_all(doc), 4);
    doc.commit();

    auto reloaded = crdt::Document::load(doc.save());
    require(reloaded && reloaded->canonical_dump() == doc.canonical_dump());
    return 0;
}
