// With --seed-demo first, writes the demo workspace into a new store instead (so a test can
// start the real program on a document with threads and reactions).
//
// With --add-oversized first, adds to the store a change larger than a change may be to
// replicate (a 40 MB value), a message in design-crit made beside it ("beside the large change",
// which does not depend on it) and one made after it ("after the large change", which does).
//
// Prints the workspaces and channels of a document store, one per line, so end-to-end tests
// can check what the real program wrote: "workspace <id> <name>", "channel <id> <name>
// archived=<0|1>", and for each channel's messages "message <channel> <id> author=<id>
// parent=<id or -> edited=<0|1> mentions=<ids> reactions=<emoji:count,...>
// attachment=<- or image:<name>:<blob>:<w>x<h>, video:<name>:<blob>:<w>x<h>:<bytes>,
// file:<name>:<blob>:<bytes>> text=<text>", and every composer draft as "draft <key> text=<text>".

#include <cstdio>
#include <string>
#include <string_view>

#include "doc/access.h"
#include "doc/apply.h"
#include "doc/queries.h"
#include "doc/schema.h"
#include "doc/seed.h"
#include "platform/ui/persist/document_store.h"

static std::string describe(const std::optional<chat::actions::Attachment>& attachment)
{
    namespace kinds = chat::actions::attachment;
    if (!attachment)
        return "-";
    if (const auto* image = std::get_if<kinds::Image>(&*attachment))
        return "image:" + image->name + ":" + image->blob + ":" + std::to_string(image->w) + "x" +
               std::to_string(image->h);
    if (const auto* video = std::get_if<kinds::Video>(&*attachment))
        return "video:" + video->name + ":" + video->blob + ":" + std::to_string(video->w) + "x" +
               std::to_string(video->h) + ":" + std::to_string(video->size);
    const auto& file = std::get<kinds::File>(*attachment);
    return "file:" + file.name + ":" + file.blob + ":" + std::to_string(file.size);
}

static void add_oversized(crdt::Document& doc)
{
    auto message = [](std::string id, std::string text) {
        return chat::actions::SendMessage{"c_crit", std::move(id), "u_tomas", 1782473400,
                                          std::move(text)};
    };
    auto large = doc.fork();
    (void)large.put(crdt::root, "oversized", std::string(40'000'000, 'x'));
    large.commit();
    auto beside = doc.fork();
    chat::doc::apply_action(beside, message("m_beside_large", "beside the large change"));
    beside.commit();
    (void)doc.merge(large);
    (void)doc.merge(beside);
    chat::doc::apply_action(doc, message("m_after_large", "after the large change"));
    doc.commit();
}

int main(int argc, char** argv)
{
    std::string_view option = argc == 3 ? argv[1] : "";
    bool seed = option == "--seed-demo";
    bool oversized = option == "--add-oversized";
    if (argc != 2 && !seed && !oversized) {
        std::fprintf(stderr, "usage: document_dump [--seed-demo | --add-oversized] STORE_DIR\n");
        return 2;
    }
    auto store = ruvo_ui::persist::open(argv[argc - 1], "document");
    if (!store) {
        std::fprintf(stderr, "document_dump: %s\n", store.error().message.c_str());
        return 1;
    }
    if (seed || oversized) {
        if (seed)
            chat::doc::seed_demo((*store)->document());
        else
            add_oversized((*store)->document());
        (*store)->save_committed();
        if (auto flushed = (*store)->flush(); !flushed) {
            std::fprintf(stderr, "document_dump: %s\n", flushed.error().message.c_str());
            return 1;
        }
        return 0;
    }
    const auto& doc = (*store)->document();
    for (const auto& w : chat::doc::list_workspaces(doc))
        std::printf("workspace %s %s\n", w.id.c_str(), w.name.c_str());
    for (const auto& c : chat::doc::list_channels(doc))
        std::printf("channel %s %s archived=%d\n", c.id.c_str(), c.name.c_str(), c.archived ? 1 : 0);
    for (const auto& c : chat::doc::list_channels(doc)) {
        for (const auto& m : chat::doc::load_messages(doc, c.id)) {
            std::string mentions, reactions;
            for (const auto& mention : m.mentions)
                mentions += (mentions.empty() ? "" : ",") + mention.user;
            for (const auto& group : m.reactions)
                reactions += (reactions.empty() ? "" : ",") + group.emoji + ":" + std::to_string(group.users.size());
            std::printf("message %s %s author=%s parent=%s edited=%d mentions=%s reactions=%s attachment=%s "
                        "text=%s\n",
                        c.id.c_str(), m.id.c_str(), m.author.c_str(), m.parent ? m.parent->c_str() : "-",
                        m.edited ? 1 : 0, mentions.c_str(), reactions.c_str(), describe(m.attachment).c_str(),
                        m.text.c_str());
        }
    }
    if (auto drafts = chat::doc::get_map(doc, crdt::root, chat::doc::key::drafts)) {
        for (const auto& key : doc.keys(*drafts))
            if (auto text = chat::doc::get_text(doc, *drafts, key))
                std::printf("draft %s text=%s\n", key.c_str(), text->c_str());
    }
    return 0;
}
