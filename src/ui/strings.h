#pragma once
// The interface's translatable labels: the English catalogue compiled into the program, and
// lookups through the framework's catalogue. UI thread.

#include <string>
#include <string_view>

namespace chat::ui {

extern const std::string_view english_catalogue;

// Makes the English catalogue the framework's active one, unless it already is.
void install_catalogue();

// The label for `key` in the active catalogue.
std::string tr(std::string_view key);

} // namespace chat::ui
