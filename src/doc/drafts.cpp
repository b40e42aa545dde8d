#include "doc/drafts.h"

#include "doc/access.h"
#include "doc/schema.h"


namespace chat::doc {

namespace {

constexpr char person_prefix = '@';
constexpr char composer_separator = '/';

// Appends the person id with "%" and "/" escaped, so that the first "/" of a key ends it
// whatever the id holds, and distinct ids give distinct keys.
void append_person(std::string& out, std::string_view person)
{
    for (char c : person) {
        if (c == '%')
            out += "%25";
        else if (c == composer_separator)
            out += "%2F";
        else
            out += c;
    }
}

std::optional<std::string> unescape_person(std::string_view escaped)
{
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            out += escaped[i];
            continue;
        }
        auto code = escaped.substr(i + 1, 2);
        if (code == "25")
            out += '%';
        else if (code == "2F")
            out += composer_separator;
        else
            return std::nullopt;
        i += 2;
    }
    return out;
}

// The key that records that a person has taken the older drafts over: their prefix alone.
std::string adoption_mark_key(std::string_view person)
{
    std::string key(1, person_prefix);
    append_person(key, person);
    return key;
}

} // namespace

std::string person_draft_key(std::string_view person, std::string_view composer)
{
    // Typing builds one on every keystroke: one allocation.
    std::string key;
    key.reserve(person.size() + composer.size() + 2);
    key += person_prefix;
    append_person(key, person);
    key += composer_separator;
    key += composer;
    return key;
}

bool is_person_key(std::string_view key)
{
    return key.starts_with(person_prefix);
}

std::optional<PersonDraftKey> parse_person_draft_key(std::string_view key)
{
    if (!is_person_key(key))
        return std::nullopt;
    auto separator = key.find(composer_separator);
    if (separator == std::string_view::npos)
        return std::nullopt;
    auto person = unescape_person(key.substr(1, separator - 1));
    if (!person)
        return std::nullopt;
    return PersonDraftKey{std::move(*person), std::string(key.substr(separator + 1))};
}

std::string draft(const crdt::Document& doc, std::string_view person, std::string_view composer)
{
    auto drafts = get_map(doc, crdt::root, key::drafts);
    if (!drafts)
        return {};
    return get_text(doc, *drafts, person_draft_key(person, composer)).value_or("");
}

util::Result<void> write_draft(crdt::Document& doc, std::string_view person,
                               std::string_view composer, std::string_view text)
{
    auto drafts = ensure_map(doc, crdt::root, key::drafts);
    auto draft = ensure_text(doc, drafts, person_draft_key(person, composer));
    return replace_text(doc, draft, text);
}

void delete_channel_drafts(crdt::Document& doc, std::string_view channel)
{
    auto drafts = get_map(doc, crdt::root, key::drafts);
    if (!drafts)
        return;
    // A channel id in the per-person form would name someone's draft, not the channel's.
    if (!is_person_key(channel) && doc.get(*drafts, channel))
        (void)delete_key(doc, *drafts, channel);
    for (const auto& key : doc.keys(*drafts)) {
        auto parsed = parse_person_draft_key(key);
        if (parsed && parsed->composer == channel)
            (void)delete_key(doc, *drafts, key);
    }
}

Adoption adopt_shared_drafts(crdt::Document& doc, std::string_view person, AdoptionLimits limits)
{
    auto drafts = get_map(doc, crdt::root, key::drafts);
    if (!drafts)
        return {};
    const auto mark = adoption_mark_key(person);
    if (get_bool(doc, *drafts, mark).value_or(false))
        return {0, true};

    Adoption result;
    bool complete = true;
    for (const auto& composer : doc.keys(*drafts)) {
        if (is_person_key(composer))
            continue;
        auto shared = get_text(doc, *drafts, composer);
        if (!shared || shared->empty())
            continue; // nothing to lose: an older version typing there keeps its text
        if (result.adopted == limits.drafts) {
            complete = false;
            break;
        }
        // What the person typed since (on a device that upgraded first) is newer: keep it, and
        // leave the shared text where it was rather than lose it.
        if (!draft(doc, person, composer).empty())
            continue;
        if (!write_draft(doc, person, composer, *shared))
            continue;
        (void)delete_key(doc, *drafts, composer);
        ++result.adopted;
    }
    if (complete) {
        (void)put_bool(doc, *drafts, mark, true);
        result.done = true;
    }
    return result;
}

} // namespace chat::doc
