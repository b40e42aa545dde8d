/*
 * Builds the identifiers of parameterised controls by joining a prefix and its values with colons.
 * Controls without their own prefix get a "chat.control:" identifier, followed by an optional
 * value that is quoted and escaped. with_values does all the joining, and quoted is used by
 * control as well as exported on its own.
 */
#include "actions/control_ids.h"

#include <fmt/format.h>

namespace chat::actions::control_ids {

// Values are appended without escaping, so a colon inside a value stays as it is; for example,
// add_channel("w", "c") gives "chat.add-channel:w:c".
static std::string with_values(std::string_view prefix,
                               std::initializer_list<std::string_view> values)
{
    std::string id(prefix);
    for (auto value : values) {
        id += ':';
        id += value;
    }
    return id;
}

std::string channel(std::string_view channel)
{
    return with_values("chat.channel", {channel});
}
std::string voice_channel(std::string_view channel)
{
    return with_values("chat.voice-channel", {channel});
}
std::string category_toggle(std::string_view category)
{
    return with_values("chat.category-toggle", {category});
}
std::string add_channel(std::string_view workspace, std::string_view category)
{
    return with_values("chat.add-channel", {workspace, category});
}
std::string add_category(std::string_view workspace)
{
    return with_values("chat.add-category", {workspace});
}
std::string reaction(std::string_view message, std::string_view emoji)
{
    return with_values("chat.reaction", {message, emoji});
}
std::string add_reaction(std::string_view message)
{
    return with_values("chat.add-reaction", {message});
}
std::string open_thread(std::string_view message)
{
    return with_values("chat.open-thread", {message});
}
std::string edit_history(std::string_view message)
{
    return with_values("chat.edit-history", {message});
}
std::string emoji_choice(std::string_view emoji)
{
    return with_values("chat.emoji-choice", {emoji});
}
std::string attach_pick(std::string_view path)
{
    return with_values("chat.attach-pick", {path});
}

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        // The switch tests the char, but the range test uses this unsigned copy so that it
        // compares 0x00–0xFF. With a signed char, bytes from 0x80 up would otherwise be negative.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F)
                out += fmt::format("\\u{{{:x}}}", byte);
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

std::string control(std::string_view kind_name, std::optional<std::string_view> value)
{
    // The kind name is joined unquoted; only the value is quoted. An empty value still yields ("")
    // and stays distinct from a missing one, which adds no parentheses.
    std::string id = with_values("chat.control", {kind_name});
    if (value) {
        // Appended piece by piece: g++ 12 misreads "(" + std::string as an overlapping copy.
        id += '(';
        id += quoted(*value);
        id += ')';
    }
    return id;
}

} // namespace chat::actions::control_ids
