#pragma once
// The stable identifiers of the interface's interactive controls, as published to assistive
// technology and automation. Parameterised ones are a prefix followed by ":" and each value.
// Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace chat::actions::control_ids {

inline constexpr std::string_view inbox = "chat.inbox";
inline constexpr std::string_view current_context = "chat.current-context";
inline constexpr std::string_view rename = "chat.rename";
inline constexpr std::string_view edit_save = "chat.edit-save";
inline constexpr std::string_view edit_cancel = "chat.edit-cancel";
inline constexpr std::string_view message_edit = "chat.message-edit";
inline constexpr std::string_view composer = "chat.composer";
inline constexpr std::string_view thread_composer = "chat.thread-composer";
inline constexpr std::string_view send = "chat.send";
inline constexpr std::string_view jump_to_latest = "chat.jump-to-latest";
inline constexpr std::string_view composer_emoji = "chat.composer-emoji";
inline constexpr std::string_view attach = "chat.attach";
inline constexpr std::string_view start_call = "chat.start-call";
inline constexpr std::string_view close_thread = "chat.close-thread";
inline constexpr std::string_view call_participants = "chat.call-participants";
inline constexpr std::string_view call_mute = "chat.call-mute";
inline constexpr std::string_view call_deafen = "chat.call-deafen";
inline constexpr std::string_view call_audio_only = "chat.call-audio-only";
inline constexpr std::string_view call_share_screen = "chat.call-share-screen";
inline constexpr std::string_view call_expand = "chat.call-expand";
inline constexpr std::string_view call_leave = "chat.call-leave";
inline constexpr std::string_view toggle_navigation = "chat.toggle-navigation";
inline constexpr std::string_view toggle_details = "chat.toggle-details";

std::string channel(std::string_view channel);
std::string voice_channel(std::string_view channel);
std::string category_toggle(std::string_view category);
std::string add_channel(std::string_view workspace, std::string_view category);
std::string add_category(std::string_view workspace);
std::string reaction(std::string_view message, std::string_view emoji);
std::string add_reaction(std::string_view message);
std::string open_thread(std::string_view message);
std::string edit_history(std::string_view message);
std::string emoji_choice(std::string_view emoji);
std::string attach_pick(std::string_view path);

// Any other control: "chat.control:" + the kind's name, followed for a kind that carries a
// value by that value in parentheses as a double-quoted, escaped string:
// chat.control:MessageMenu("m_1").
std::string control(std::string_view kind_name, std::optional<std::string_view> value = {});

// `text` in double quotes with quotes, backslashes and control characters escaped (\", \\,
// \n, \r, \t, \0, \u{7f}); everything else as it is.
std::string quoted(std::string_view text);

} // namespace chat::actions::control_ids
