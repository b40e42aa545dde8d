// One frame of the whole interface on the demo workspace at 1280x800: the frame update
// (`sync`), layout and draw. Measured: the first frame of a fresh window, an idle frame (nothing
// changed), the frame update alone on an idle frame, and the frame after a click that changes
// the channel. Each is printed beside the same frame drawn with the text layout cache turned
// off (every label shaped afresh), measured in the same run, and beside its budget.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/chat_app.h"
#include "platform/ui/shot_frame.h"
#include "ui/input.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::ranges::sort(v);
    return v[v.size() / 2];
}

double time_us(const std::function<void()>& f)
{
    auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Figures {
    double first = 0;
    double idle = 0;
    double idle_sync = 0;
    double after_click = 0;
};

const chat::ui::HitRegion* channel_row(const chat::app::ChatApp& app, std::string_view id)
{
    for (const auto& r : app.state().hits.regions()) {
        if (r.kind == chat::ui::HitKind::Channel && r.first == id)
            return &r;
    }
    return nullptr;
}

Figures measure(bool cache, int rounds)
{
    std::vector<double> first, idle, idle_sync, after_click;
    for (int round = 0; round < rounds; ++round) {
        auto frame = ruvo_ui::ShotFrame::create(1280, 800, ruvo_ui::Theme::dark());
        if (!frame) {
            std::fprintf(stderr, "cannot create a frame: %s\n", frame.error().message.c_str());
            std::exit(1);
        }
        auto& f = **frame;
        f.text().set_cache_enabled(cache);
        chat::app::ChatApp app;
        app.state().selection.thread_open.reset();
        auto full = [&] {
            f.sync(app);
            (void)f.layout(app);
            f.draw(app);
        };
        first.push_back(time_us(full));
        for (int i = 0; i < 5; ++i)
            idle.push_back(time_us(full));
        for (int i = 0; i < 20; ++i)
            idle_sync.push_back(time_us([&] { f.sync(app); }));
        // Alternate between two channels so every click changes the conversation.
        for (int i = 0; i < 4; ++i) {
            const char* target = i % 2 == 0 ? "c_frontend" : "c_crit";
            const auto* row = channel_row(app, target);
            if (!row)
                break;
            auto centre = ruvo_ui::Point{(row->rect.x0 + row->rect.x1) / 2, (row->rect.y0 + row->rect.y1) / 2};
            after_click.push_back(time_us([&] {
                app.handle_event(ruvo_ui::PointerDown{centre, ruvo_ui::PointerButton::Primary, 1, {}});
                app.handle_event(ruvo_ui::PointerUp{centre, ruvo_ui::PointerButton::Primary, {}});
                full();
            }));
        }
    }
    return {median(first), median(idle), median(idle_sync), after_click.empty() ? 0.0 : median(after_click)};
}

void row(const char* name, double ours, double uncached, double budget_us)
{
    std::printf("%-34s %10.1f µs %12.1f µs %8.2fx   budget %8.0f µs  %s\n", name, ours, uncached,
                ours > 0 ? uncached / ours : 0.0, budget_us, ours <= budget_us ? "ok" : "OVER");
}

} // namespace

int main()
{
    auto ours = measure(true, 15);
    auto uncached = measure(false, 5);
    std::printf("%-34s %13s %15s %9s\n", "frame of the demo at 1280x800", "cached text", "uncached text", "ratio");
    row("first frame (sync+layout+draw)", ours.first, uncached.first, 150'000);
    row("idle frame (sync+layout+draw)", ours.idle, uncached.idle, 8'000);
    row("idle frame update (sync alone)", ours.idle_sync, uncached.idle_sync, 20);
    row("frame after a channel click", ours.after_click, uncached.after_click, 8'000);
    if (ours.after_click == 0)
        std::printf("(no channel rows were drawn: the click was not measured)\n");
    return 0;
}
