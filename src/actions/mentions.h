#pragma once
// Finding the people a message text mentions ("@Name"), shared by the composer and the "post"
// action. Pure; any thread.

#include "actions/message_parts.h"

#include <string>
#include <string_view>
#include <vector>

namespace chat::actions {

// A person who may be mentioned.
struct MentionCandidate {
    std::string id;
    std::string name; // display name
    bool agent = false;

    bool operator==(const MentionCandidate&) const = default;
};

// The mentions in `text`, in text order, at most one per at sign. An at sign counts at the start
// of the text or after white space; it mentions the candidate with the longest display name
// (ties: the earlier candidate) that follows it, compared without regard to letter case
// (Unicode lower-casing), when the name is followed by the end of the text or by a character
// that is neither alphabetic nor numeric. Scanning resumes after the matched name.
//
// `start` is the byte offset of the at sign in `text` and `len` the bytes from the at sign to
// the end of the name in `text`, so a renderer can cut the original text at them even where
// lower-casing changes a character's length.
std::vector<Mention> extract_mentions(std::string_view text,
                                      const std::vector<MentionCandidate>& candidates);

// `text` with every scalar value lower-cased (simple Unicode case mapping); bytes that are not
// UTF-8 are kept as they are.
std::string lower_case(std::string_view text);

} // namespace chat::actions
