// Prints the workspaces and channels of a document store, one per line, so end-to-end tests
// can check what the real program wrote: "workspace <id> <name>", "channel <id> <name>
// archived=<0|1>".

#include <cstdio>

#include "doc/queries.h"
#include "platform/ui/persist/document_store.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: document_dump STORE_DIR\n");
        return 2;
    }
    auto store = ruvo_ui::persist::open(argv[1], "document");
    if (!store) {
        std::fprintf(stderr, "document_dump: %s\n", store.error().message.c_str());
        return 1;
    }
    const auto& doc = (*store)->document();
    for (const auto& w : chat::doc::list_workspaces(doc))
        std::printf("workspace %s %s\n", w.id.c_str(), w.name.c_str());
    for (const auto& c : chat::doc::list_channels(doc))
        std::printf("channel %s %s archived=%d\n", c.id.c_str(), c.name.c_str(), c.archived ? 1 : 0);
    return 0;
}
