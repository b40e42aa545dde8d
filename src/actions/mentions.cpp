/*
 * Lower-cases UTF-8 text one scalar value at a time with GLib, and finds "@Name" mentions by
 * matching lower-cased candidate names against a lower-cased copy of the message. For each byte,
 * the copy records the offset of the source character it came from. That is how matches found in
 * the copy are reported as offsets into the original text. The helpers in the anonymous namespace
 * decide where an at sign may start a mention and where a name must end.
 */
#include "actions/mentions.h"

#include "actions/text_rules.h"
#include "actions/utf8_scan.h"

#include <algorithm>
#include <glib.h>

namespace chat::actions {

namespace {

// A lower-cased copy of a text with, for every byte of the copy and for its end, the offset of
// the original character that byte came from.
struct LoweredText {
    std::string text;
    // Holds one entry more than text: the last entry maps the copy's end to the source's end.
    std::vector<std::size_t> origin;
};

// A null origin skips the offset bookkeeping, which lower_case relies on. Every byte written for
// one source character records that character's offset, so a three-byte character lowered to one
// byte adds one entry.
void append_lowered(std::string_view source, std::size_t offset, std::string& out,
                    std::vector<std::size_t>* origin)
{
    auto decoded = utf8_scan::decode_at(source, offset);
    std::size_t before = out.size();
    if (!decoded.valid) {
        // A byte that starts no valid sequence is copied alone, which matches the one-byte step
        // decode_at gives the callers' loops.
        out.push_back(source[offset]);
    } else {
        // Six bytes is the most g_unichar_to_utf8 writes for one character.
        char buffer[6];
        auto lowered =
            static_cast<gunichar>(g_unichar_tolower(static_cast<gunichar>(decoded.value)));
        out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(lowered, buffer)));
    }
    if (origin)
        origin->insert(origin->end(), out.size() - before, offset);
}

LoweredText lower_with_origin(std::string_view text)
{
    LoweredText lowered;
    lowered.text.reserve(text.size());
    lowered.origin.reserve(text.size() + 1);
    for (std::size_t offset = 0; offset < text.size();
         offset += utf8_scan::decode_at(text, offset).bytes)
        append_lowered(text, offset, lowered.text, &lowered.origin);
    lowered.origin.push_back(text.size());
    return lowered;
}

bool is_alphanumeric(std::string_view text, std::size_t offset)
{
    auto decoded = utf8_scan::decode_at(text, offset);
    return decoded.valid && g_unichar_isalnum(static_cast<gunichar>(decoded.value));
}

// Runs on the lowered copy. An invalid byte before the at sign decodes as invalid, so "\xff@ops"
// never starts a mention.
bool may_start_mention(std::string_view text, std::size_t at)
{
    if (at == 0)
        return true;
    auto before = utf8_scan::decode_before(text, at);
    return before.valid && is_white_space(before.value);
}

} // namespace

std::string lower_case(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();
         offset += utf8_scan::decode_at(text, offset).bytes)
        append_lowered(text, offset, out, nullptr);
    return out;
}

std::vector<Mention> extract_mentions(std::string_view text,
                                      const std::vector<MentionCandidate>& candidates)
{
    struct Name {
        const MentionCandidate* person;
        std::string lowered;
    };
    std::vector<Name> names;
    // An empty name would match after every eligible at sign, so such candidates are dropped.
    for (const auto& person : candidates)
        if (!person.name.empty())
            names.push_back({&person, lower_case(person.name)});
    // Longest display name first, so "@Ops Lead" is not taken for "@Ops".
    std::ranges::stable_sort(names, std::ranges::greater{},
                             [](const Name& name) { return name.person->name.size(); });

    std::vector<Mention> mentions;
    if (names.empty())
        return mentions;
    // The copy is built only once some candidate has a name.
    const auto lowered = lower_with_origin(text);
    const std::string_view copy = lowered.text;
    std::size_t at = copy.find('@');
    while (at != std::string_view::npos) {
        std::size_t resume = at + 1;
        if (may_start_mention(copy, at)) {
            for (const auto& name : names) {
                // end is an offset into the copy. The starts_with test below guarantees end <=
                // copy.size(), so origin[end] is always in range.
                const std::size_t end = at + 1 + name.lowered.size();
                if (!copy.substr(at + 1).starts_with(name.lowered))
                    continue;
                // For "@opsy", "ops" matches but 'y' is alphanumeric, so the match is rejected and
                // shorter names are tried; when none fits, the at sign yields nothing.
                if (end < copy.size() && is_alphanumeric(copy, end))
                    continue;
                const std::size_t start = lowered.origin[at];
                mentions.push_back(Mention{name.person->id, start, lowered.origin[end] - start,
                                           name.person->agent});
                // Scanning resumes after the name. In "@ops@ops" the second at sign follows 's',
                // so it is not eligible.
                resume = end;
                break;
            }
        }
        at = copy.find('@', resume);
    }
    return mentions;
}

} // namespace chat::actions
