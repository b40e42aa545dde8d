#pragma once
// The named actions the chat offers on each kind of resource: ids, labels, text parameters,
// destructive marks and the records they produce. Resources are described here by the few
// facts their actions depend on, so the catalogue does not read the document itself. Builders
// of text actions run when the framework invokes them and read the clock and the random
// generator then. Pure otherwise; UI thread (like the resources that carry the specs).

#include "actions/chat_action.h"
#include "actions/chat_operation.h"
#include "actions/mentions.h"
#include "platform/actions/resource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chat::actions::catalogue {

using ruvo_actions::resource::ActionSpec;
using ruvo_actions::resource::Builder;
using ruvo_actions::resource::Resource;
using ruvo_actions::resource::TextParameter;

// A spec whose payload is `action` under "chat.action"; destructive for the delete alternatives.
ActionSpec chat_action_spec(std::string id, std::string label, const ChatAction& action);
// A spec whose payload is `operation` under "chat.operation", as a View operation.
ActionSpec operation_spec(std::string id, std::string label, const ChatOperation& operation);
// A spec that collects one text under "value" and builds its payload from it with `build`
// (which receives the empty string when the argument is absent).
ActionSpec text_spec(std::string id, std::string label, TextParameter parameter,
                     std::function<ruvo_actions::resource::Invocation(std::string_view)> build);

// After a resource and its children are built: every "delete" in the subtree is destructive.
void mark_deletes_destructive(Resource& root);

// The record the "post" action and the composer send: a new "m_" id, `ts`, the text unchanged
// and the mentions of `people` found in it.
SendMessage build_send_message(std::string_view channel, std::string_view author,
                               std::string_view text, const std::vector<MentionCandidate>& people,
                               std::int64_t ts);

struct ChannelFacts {
    std::string workspace;
    std::string id;
    bool archived = false;
    std::int64_t top_level_messages = 0; // what "mark-read" marks as read
};

struct CategoryFacts {
    std::string workspace;
    std::string id;
    bool collapsed = false;
};

// The local person's state in a call.
struct CallPresence {
    bool talking = false;
    bool muted = false;
    bool deafened = false;
    bool audio_only = false;
};

struct CallFacts {
    std::string workspace;
    std::string channel;
    std::optional<CallPresence> me; // none: the local person is not in the call
};

struct MessageFacts {
    std::string workspace;
    std::string channel;
    std::string id;
    std::optional<std::string> parent; // thread parent
    bool pinned = false;
};

struct ReactionFacts {
    MessageFacts message;
    std::string emoji;
    bool mine = false; // the local person reacted with this emoji
};

std::vector<ActionSpec> workspace_actions(std::string_view workspace);
// `people`: the workspace's people, the candidates of the mentions of "post".
std::vector<ActionSpec> channel_actions(const ChannelFacts& channel, std::string_view me,
                                        std::vector<MentionCandidate> people);
std::vector<ActionSpec> category_actions(const CategoryFacts& category);
std::vector<ActionSpec> person_actions(std::string_view person);
std::vector<ActionSpec> call_actions(const CallFacts& call, std::string_view me);
std::vector<ActionSpec> message_actions(const MessageFacts& message, std::string_view me);
std::vector<ActionSpec> reaction_actions(const ReactionFacts& reaction, std::string_view me);
// The actions of the attachment carried by `message`.
std::vector<ActionSpec> attachment_actions(const MessageFacts& message);

} // namespace chat::actions::catalogue
