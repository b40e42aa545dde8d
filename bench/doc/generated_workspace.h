#pragma once
// A generated workspace document for benchmarks: 3 workspaces of 20 channels, 40 people, and
// messages spread over the channels as the application writes them.

#include "platform/crdt/document.h"

#include <string>

// Appends message number `i` to `channel`'s list (without committing).
void add_generated_message(crdt::Document& doc, const std::string& channel, int i);

// The channel message `i` of a generated workspace goes to.
std::string generated_channel(int i);

// `messages` messages, one commit per `commit_every` of them.
crdt::Document generated_workspace(int messages = 100'000, int commit_every = 1000);
