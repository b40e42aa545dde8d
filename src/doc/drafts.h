#pragma once
// Composer drafts: what each person has typed and not sent yet, kept in the document so that a
// draft survives a restart and follows the person to their other devices.
//
// Every person keeps their own drafts, flat in the root's "drafts" map: "@" + person id (its "%"
// and "/" escaped) + "/" + composer key, where the composer key is the channel id (main
// composer) or the thread key. A text per draft, rather than a map per person: two devices of
// one person that start typing before they have synced would each create the person's map,
// and the merge would keep only one of them; a text is created per draft, so only the same
// draft started on both sides at once can meet that way, and edits of an existing text merge
// character by character. The "drafts" map itself exists from the seed on, so no replica
// creates it concurrently.
//
// Older versions kept one draft per composer for everyone, under the composer key itself. Those
// keys are plain channel ids, which never begin with "@" (no identifier this application makes
// does), so the two forms do not meet. A person takes the older drafts over once (see
// adopt_shared_drafts).

#include "platform/crdt/document.h"
#include "platform/util/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chat::doc {

// The key of `person`'s draft in the composer `composer` (a channel id or a thread key).
std::string person_draft_key(std::string_view person, std::string_view composer);

struct PersonDraftKey {
    std::string person;
    std::string composer;

    bool operator==(const PersonDraftKey&) const = default;
};

// Whose draft a key of the "drafts" map holds and for which composer; nothing for a key of the
// older shared form, and nothing for the per-person key that records the adoption.
std::optional<PersonDraftKey> parse_person_draft_key(std::string_view key);

// Whether a key of the "drafts" map belongs to the per-person form (a draft or an adoption mark).
bool is_person_key(std::string_view key);

// What `person` has typed into the composer; empty when nothing.
std::string draft(const crdt::Document& doc, std::string_view person, std::string_view composer);

// Writes `person`'s draft with the smallest splice, so edits made on two devices merge.
util::Result<void> write_draft(crdt::Document& doc, std::string_view person,
                               std::string_view composer, std::string_view text);

// Deletes every draft of the channel's main composer: each person's, and the older shared one.
// Thread drafts stay.
void delete_channel_drafts(crdt::Document& doc, std::string_view channel);

struct AdoptionLimits {
    // Drafts taken over by one call; the rest wait for the next call.
    std::size_t drafts = 256;
};

struct Adoption {
    std::size_t adopted = 0;
    // The person has taken the older drafts over; later calls do nothing.
    bool done = false;
};

// Takes the drafts of the older shared form over as `person`'s, once per person and document.
// Each non-empty shared draft becomes the person's draft of the same composer (unless the
// person has already typed there), and the shared key is deleted, so that nobody else who
// upgrades takes the same text as theirs and older versions stop showing it to everyone. Once
// nothing is left to take, a mark under the person's key records that this person is done:
// shared drafts that older versions write afterwards belong to someone else. Documents without
// a "drafts" map are left untouched.
Adoption adopt_shared_drafts(crdt::Document& doc, std::string_view person,
                             AdoptionLimits limits = {});

} // namespace chat::doc
