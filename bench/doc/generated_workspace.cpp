/*
 * Builds a synthetic chat document through the access helpers. The setup writes 3 workspace maps,
 * 20 channel maps each with an empty message list, and 40 user maps, then commits them as one
 * change. Messages are then appended over the 60 channels and committed in batches.
 * generated_channel produces the same ids the setup loop creates, so every message lands in a list
 * that already exists. add_generated_message does not commit, so the caller decides how messages
 * group into changes.
 */
#include "generated_workspace.h"

#include "doc/access.h"

using namespace chat::doc;

void add_generated_message(crdt::Document& doc, const std::string& channel, int i)
{
    // The ensure_ helpers are called on every message, so the lookup or creation of the messages
    // map and the channel's list is part of each append.
    auto list = ensure_list(doc, ensure_map(doc, crdt::root, "messages"), channel);
    auto m = append_map(doc, list).value();
    (void)put_str(doc, m, "id", "m_gen_" + std::to_string(i));
    (void)put_str(doc, m, "author", "u_" + std::to_string(i % 40));
    (void)put_i64(doc, m, "ts", 1765000000 + i);
    (void)put_str(doc, m, "parent", "");
    (void)put_bool(doc, m, "edited", false);
    auto text = ensure_text(doc, m, "text");
    (void)splice(doc, text, 0, 0,
                 "Generated message " + std::to_string(i) + ": the build is green, shipping soon.");
}

std::string generated_channel(int i)
{
    // The workspace is i % 3 and the channel is (i / 3) % 20, so 60 consecutive messages visit all
    // 60 channels. For example, i = 7 gives "c_1_2".
    return "c_" + std::to_string(i % 3) + "_" + std::to_string((i / 3) % 20);
}

crdt::Document generated_workspace(int messages, int commit_every)
{
    crdt::Document doc;
    for (int w = 0; w < 3; ++w) {
        auto ws =
            ensure_map(doc, ensure_map(doc, crdt::root, "workspaces"), "ws_" + std::to_string(w));
        (void)put_str(doc, ws, "name", "Workspace " + std::to_string(w));
        (void)put_i64(doc, ws, "order", w);
        for (int c = 0; c < 20; ++c) {
            auto id = "c_" + std::to_string(w) + "_" + std::to_string(c);
            auto channel = ensure_map(doc, ensure_map(doc, crdt::root, "channels"), id);
            (void)put_str(doc, channel, "workspace", "ws_" + std::to_string(w));
            (void)put_str(doc, channel, "name", "channel-" + std::to_string(c));
            (void)put_str(doc, channel, "kind", "text");
            (void)put_i64(doc, channel, "order", c);
            // The list is created empty here, so channels that get no messages still have one.
            ensure_list(doc, ensure_map(doc, crdt::root, "messages"), id);
        }
    }
    for (int u = 0; u < 40; ++u) {
        auto person =
            ensure_map(doc, ensure_map(doc, crdt::root, "users"), "u_" + std::to_string(u));
        (void)put_str(doc, person, "name", "Person " + std::to_string(u));
    }
    doc.commit();
    for (int i = 0; i < messages; ++i) {
        add_generated_message(doc, generated_channel(i), i);
        // Commits after each full block. With commit_every 1000, commits happen at i = 999, 1999
        // and so on; with 1, every message is its own change.
        if (i % commit_every == commit_every - 1)
            doc.commit();
    }
    // Covers the last partial block. For example, 2500 messages with commit_every 1000 leave 500
    // uncommitted until here.
    doc.commit();
    return doc;
}
