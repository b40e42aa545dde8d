/*
 * Works out who the local person is and keeps that person's record and presence view up to date.
 * load_identity tries the identity broker, then a peer-id file in the chat data directory, then a
 * hash of the user and host names, so a name, initials and a colour index from 0 to 7 are always
 * set. The display name comes from the environment unless the broker supplies a non-blank one.
 * refresh_local_person writes the identity into the document, and adopt_presence lets a presence
 * context replace the id and name while remembering earlier ids.
 */
#include "app/local_identity.h"

#include "doc/record_writers.h"
#include "platform/ui/avatar.h"
#include "platform/util/file.h"
#include "platform/util/hex.h"
#include "platform/util/random.h"

#include <algorithm>
#include <glib.h>
#include <system_error>

namespace chat::app {

namespace {

// ASCII whitespace only; other Unicode spaces are kept by trimmed.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Copies the text without leading and trailing ASCII whitespace; all-blank text gives "".
std::string trimmed(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The first listed variable that is set and not empty; an empty value is skipped the same as an
// unset one.
std::optional<std::string> first_set(const identity::xdg::Environment& env, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (auto value = env(name); value && !value->empty())
            return value;
    }
    return std::nullopt;
}

// The piece with its first character upper-cased (Unicode simple case mapping).
std::string capitalised(std::string_view piece)
{
    // Invalid UTF-8 comes back unchanged. The only caller passes non-empty pieces, so there is
    // always a first character to read.
    if (!g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr))
        return std::string(piece);
    gunichar first = g_utf8_get_char(piece.data());
    const char* rest = g_utf8_next_char(piece.data());
    // Six bytes is the most g_unichar_to_utf8 writes for one character.
    char upper[6];
    int length = g_unichar_to_utf8(g_unichar_toupper(first), upper);
    return std::string(upper, std::size_t(length)) + std::string(rest, piece.data() + piece.size());
}

// Keeps the low three bits of the hash, giving a colour index from 0 to 7.
std::uint64_t color_of(std::string_view id)
{
    return fnv1a(id) & 7;
}

Identity with_default_name(std::string person_id, const identity::xdg::Environment& env)
{
    Identity identity;
    // The name comes from the environment whatever the id's source; only the colour depends on the
    // id.
    identity.display_name = default_display_name(env);
    identity.initials = initials_of(identity.display_name);
    identity.color_index = color_of(person_id);
    identity.person_id = std::move(person_id);
    return identity;
}

std::optional<Identity> from_broker(identity::IdentityBroker* broker, const identity::xdg::Environment& env)
{
    // No broker, or a broker that reports no identity, makes load_identity move on to the next
    // source.
    if (!broker)
        return std::nullopt;
    auto found = broker->current_identity();
    if (!found)
        return std::nullopt;
    Identity identity;
    // The id is "u_" plus the hex of the first eight key bytes, while the colour hashes the whole
    // key rather than the id.
    identity.person_id = "u_" + util::to_hex(std::span(found->public_key).first(8));
    identity.display_name = trimmed(found->display_name);
    if (identity.display_name.empty())
        identity.display_name = default_display_name(env);
    identity.initials = initials_of(identity.display_name);
    identity.color_index = fnv1a(found->public_key) & 7;
    return identity;
}

std::optional<Identity> from_peer_id_file(const std::filesystem::path& dir, const identity::xdg::Environment& env)
{
    auto file = dir / "peer-id";
    // A readable file whose trimmed text is non-blank gives the identity; a missing or blank file
    // leads to a fresh random id written over it.
    if (auto bytes = util::read_file(file, 4096)) {
        auto id = trimmed(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!id.empty())
            return with_default_name(std::move(id), env);
    }
    auto id = "u_" + util::uuid_v4_hex();
    // Failing to create the directory or to write the file returns nothing, so load_identity falls
    // back to the machine names; the id is written without a line break.
    if (!util::create_private_directories(dir))
        return std::nullopt;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(id.data()), id.size());
    if (!util::write_file_atomic(file, bytes))
        return std::nullopt;
    return with_default_name(std::move(id), env);
}

Identity from_machine(const IdentitySources& sources)
{
    // USER wins over USERNAME; the host comes from HOSTNAME, otherwise from the trimmed hostname
    // file.
    auto user = first_set(sources.env, {"USER", "USERNAME"}).value_or("");
    auto host = first_set(sources.env, {"HOSTNAME"});
    if (!host) {
        if (auto bytes = util::read_file(sources.hostname_file, 4096))
            host = trimmed(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    // With neither user nor host the key is "@" and the id is random on every call; otherwise the
    // same pair always gives the same id, e.g. "ada@box" gives "u_" plus the 16 hex digits of
    // fnv1a("ada@box").
    auto key = user + "@" + host.value_or("");
    if (key == "@")
        return with_default_name("u_" + util::uuid_v4_hex(), sources.env);
    return with_default_name(fmt::format("u_{:016x}", fnv1a(key)), sources.env);
}

} // namespace

Identity base_identity()
{
    return Identity{"u_me", "You", "YU", 0};
}

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes)
{
    // Starts at the offset basis and, for each byte, xors before multiplying by the prime; empty
    // input returns the offset basis.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (auto b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::uint64_t fnv1a(std::string_view text)
{
    return fnv1a(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string default_display_name(const identity::xdg::Environment& env)
{
    auto user = env("USER");
    // A blank USER counts as unset.
    if (!user || trimmed(*user).empty())
        user = env("USERNAME");
    auto name = trimmed(user.value_or(""));
    std::string joined;
    std::size_t start = 0;
    // Splits at any of ".", "_", "-" and space; empty pieces from separators in a row are skipped,
    // so "grace  hopper" gives "Grace Hopper". Looping while start <= size lets the last piece end
    // at the string's end, and start = size + 1 ends the loop.
    while (start <= name.size()) {
        auto end = name.find_first_of("._- ", start);
        if (end == std::string::npos)
            end = name.size();
        if (end > start) {
            if (!joined.empty())
                joined += ' ';
            joined += capitalised(std::string_view(name).substr(start, end - start));
        }
        start = end + 1;
    }
    return joined.empty() ? "You" : joined;
}

std::string initials_of(std::string_view name)
{
    auto initials = ruvo_ui::Avatar::initials_for_name(name);
    return initials.empty() ? "Y" : initials;
}

bool refresh_local_person(crdt::Document& doc, const Identity& identity)
{
    // The person writer compares every field before writing it, so only differences count.
    auto before = doc.pending_ops();
    // The status is always written as online, so a status another peer set is put back on the next
    // refresh.
    doc::write_person(doc, doc::PersonRecord{identity.person_id, identity.display_name, identity.initials,
                                             static_cast<std::int64_t>(identity.color_index), false,
                                             doc::Presence::Online});
    return doc.pending_ops() != before;
}

bool adopt_presence(Identity& identity, PresenceState& state, const ruvo_ui::PresenceCtx& presence)
{
    bool changed = false;
    // The old id is recorded once and keeps counting as the local person; the colour follows the
    // new id, but the initials stay as they were.
    if (const auto& id = presence.local_person_id(); id && *id != identity.person_id) {
        if (std::find(state.earlier_ids.begin(), state.earlier_ids.end(), identity.person_id) ==
            state.earlier_ids.end())
            state.earlier_ids.push_back(identity.person_id);
        identity.person_id = *id;
        identity.color_index = color_of(identity.person_id);
        changed = true;
    }
    // A blank name would leave the local person without a name and initials; the current one stays.
    if (const auto& name = presence.self_name();
        name && !trimmed(*name).empty() && *name != identity.display_name) {
        identity.display_name = *name;
        identity.initials = initials_of(identity.display_name);
        changed = true;
    }
    // Reads the identity as just updated, so the new id and every earlier id are kept out of
    // people.
    auto is_me = [&](const std::string& id) {
        return id == identity.person_id ||
               std::find(state.earlier_ids.begin(), state.earlier_ids.end(), id) !=
                   state.earlier_ids.end();
    };
    // Other people are added or updated but never removed here, and blank names are skipped; these
    // changes do not count toward the return value.
    for (const auto& person : presence.people()) {
        auto name = trimmed(person.name);
        if (name.empty() || is_me(person.id))
            continue;
        state.people.insert_or_assign(
            person.id, PresencePerson{std::move(name), presence.color_for(person.id)});
    }
    return changed;
}

Identity load_identity(const IdentitySources& sources)
{
    if (auto identity = from_broker(sources.broker, sources.env))
        return *identity;
    // Without a chat data directory the peer-id step is skipped.
    if (sources.chat_data_dir) {
        if (auto identity = from_peer_id_file(*sources.chat_data_dir, sources.env))
            return *identity;
    }
    return from_machine(sources);
}

} // namespace chat::app
