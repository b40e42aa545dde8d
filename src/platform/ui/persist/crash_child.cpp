// Test helper: appends one change after another to a document store and reports on standard
// output each change it has handed over, until it is killed.
//
//   persist_crash_child DIR NAME                 reports a change once the store says it is on disk
//   persist_crash_child DIR NAME handed SYNC_MS  reports a change as soon as it is handed over, as
//                                                a window does with a keystroke, on a disk whose
//                                                syncs take SYNC_MS milliseconds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "platform/ui/persist/document_store.h"
#include "platform/ui/persist/fault_vfs.h"

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5)
        return 2;
    bool handed = argc == 5 && std::string_view(argv[3]) == "handed";
    ruvo_ui::persist::test_support::FaultVfs vfs;
    if (handed)
        vfs.slow_syncs(std::atoi(argv[4]));
    auto store = ruvo_ui::persist::open(argv[1], argv[2]);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message.c_str());
        return 1;
    }
    auto& doc = (*store)->document();
    auto start = doc.length(crdt::root);
    for (std::uint64_t i = start;; ++i) {
        std::string key = "k"; // appended: g++ 12 misreads "k" + ... as an overlapping copy
        key += std::to_string(i);
        (void)doc.put(crdt::root, key, crdt::Scalar(static_cast<std::int64_t>(i)));
        (*store)->save_committed();
        if (handed) {
            std::printf("%s\n", key.c_str());
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(4)); // a fast typist
            continue;
        }
        if (i % 7 == 0)
            (*store)->maybe_compact();
        if (!(*store)->flush())
            return 1;
        std::printf("%s\n", key.c_str());
        std::fflush(stdout);
    }
}
