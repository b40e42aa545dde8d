// Typing latency: one key typed into the main composer of a channel holding 5,000 messages,
// from the event through the draft splice into the document, the commit, and the next frame
// (frame update and draw) — what the user waits for before the letter appears. Printed beside
// the same keystroke when the projection is read from scratch (the cache dropped), measured in
// the same run; target 4 ms.
//
// Then the draft write of one keystroke alone (the splice and its commit) under the person's own
// key, beside the same write under the channel's key that older versions shared, alternating in
// the same document: the per-person key must not make typing dearer.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/chat_app.h"
#include "doc/access.h"
#include "doc/apply.h"
#include "doc/drafts.h"
#include "doc/schema.h"
#include "doc/seed.h"
#include "platform/ui/shot_frame.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int message_count = 5000;

double median(std::vector<double> v)
{
    std::ranges::sort(v);
    return v[v.size() / 2];
}

void fill_channel(crdt::Document& doc)
{
    chat::doc::ActionApplier applier;
    for (int i = 0; i < message_count; ++i) {
        chat::actions::SendMessage send;
        send.channel = "c_crit";
        send.id = "m_bench_" + std::to_string(i);
        send.author = i % 3 == 0 ? "u_me" : "u_hana";
        send.ts = 1782400000 + i * 120;
        send.text = "Message number " + std::to_string(i) + " about the call grid and its audio-only chips.";
        applier.apply(doc, send);
    }
    doc.commit();
}

double measure(bool cached, int keys)
{
    auto frame = ruvo_ui::ShotFrame::create(1280, 800, ruvo_ui::Theme::dark());
    if (!frame) {
        std::fprintf(stderr, "cannot create a frame: %s\n", frame.error().message.c_str());
        std::exit(1);
    }
    auto& f = **frame;
    chat::app::ChatApp app;
    app.state().selection.thread_open.reset();
    f.sync(app); // seeds the demo
    fill_channel(f.document());
    f.sync(app);
    (void)f.layout(app);
    f.draw(app);
    std::vector<double> times;
    for (int i = 0; i < keys; ++i) {
        if (!cached)
            app.state().projection_cache.invalidate();
        auto start = Clock::now();
        app.handle_event(ruvo_ui::TextCommit{i % 20 == 19 ? " " : "a"});
        f.sync(app);
        f.draw(app);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    if (app.state().main_composer.text().size() != static_cast<std::size_t>(keys)) {
        std::fprintf(stderr, "the composer holds %zu bytes after %d keys\n", app.state().main_composer.text().size(), keys);
        std::exit(1);
    }
    return median(times);
}

struct DraftWrite {
    double person_us = 0;
    double shared_us = 0;
};

DraftWrite measure_draft_write(int keys)
{
    crdt::Document doc;
    chat::doc::seed_demo(doc);
    fill_channel(doc);
    // A person id as the running program makes them.
    const std::string person = "u_0123456789abcdef0123456789abcdef";
    std::string text;
    std::vector<double> person_times, shared_times;
    auto timed = [](auto&& write) {
        auto start = Clock::now();
        write();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    for (int i = 0; i < keys; ++i) {
        text += i % 20 == 19 ? ' ' : 'a';
        auto write_person = [&] {
            (void)chat::doc::write_draft(doc, person, "c_crit", text);
            doc.commit();
        };
        auto write_shared = [&] {
            auto drafts = chat::doc::ensure_map(doc, crdt::root, chat::doc::key::drafts);
            (void)chat::doc::replace_text(doc, chat::doc::ensure_text(doc, drafts, "c_crit"), text);
            doc.commit();
        };
        // The first write after the other's commit pays a little more: take turns going first.
        if (i % 2 == 0) {
            person_times.push_back(timed(write_person));
            shared_times.push_back(timed(write_shared));
        } else {
            shared_times.push_back(timed(write_shared));
            person_times.push_back(timed(write_person));
        }
    }
    if (chat::doc::draft(doc, person, "c_crit") != text) {
        std::fprintf(stderr, "the person's draft does not hold what was typed\n");
        std::exit(1);
    }
    return {median(person_times), median(shared_times)};
}

} // namespace

int main()
{
    double ours = measure(true, 200);
    double scratch = measure(false, 40);
    std::printf("keystroke in a channel of %d messages (event, draft splice, commit, frame)\n", message_count);
    std::printf("  incremental projection %8.3f ms   from-scratch projection %8.3f ms   ratio %.1fx   target 4 ms: %s\n",
                ours, scratch, scratch / ours, ours < 4 ? "ok" : "OVER");
    auto draft = measure_draft_write(400);
    std::printf("draft write of one keystroke (splice and commit, 400 keys)\n");
    std::printf("  person's own key %8.2f us   channel key shared by older versions %8.2f us   ratio %.2fx\n",
                draft.person_us, draft.shared_us, draft.person_us / draft.shared_us);
    return 0;
}
