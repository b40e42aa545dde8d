#pragma once
// The local user's side of a call: which voice channel, and the switches the call controls
// flip. A plain value owned by the root widget; UI thread.

#include <string>

namespace chat::media {

struct LocalCall {
    std::string channel;     // the voice channel of the call; empty when not in one
    bool in_call = false;
    bool expanded = false;   // the call view fills the conversation column
    bool participants_shown = true;
    bool muted = false;
    bool deafened = false;
    bool audio_only = false;
    bool sharing = false;

    bool active_in(const std::string& id) const { return in_call && channel == id; }
    bool operator==(const LocalCall&) const = default;
};

} // namespace chat::media
