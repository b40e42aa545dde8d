/*
 * Runs an application's root widget in an SDL window. run opens the document store, starts sync
 * and creates the widget, then opens the window and loops: it waits for events when idle and polls
 * when a frame is wanted. translate turns each SDL event into an Event, and deliver sends it to
 * the open-failure page when there is no widget, to the notice bar when the pointer is over it, or
 * else to the widget, saving the document after each one. frame pumps sync, lets the widget sync
 * and save, picks the notice, lays out, then draws with cairo into an image surface that is
 * uploaded to a streaming texture and presented. A close can be held open until the store has
 * saved, and request_frame wakes the loop from other threads through a registered SDL event.
 */
#include "platform/ui/window_host.h"

#include <array>
#include <chrono>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include <SDL2/SDL.h>
#include <cairo.h>
#include <spdlog/spdlog.h>

#include "platform/blobstore/blobstore.h"
#include "platform/crdt/document.h"
#include "platform/identity/xdg.h"
#include "platform/ui/sync/blob_fetcher.h"
#include "platform/ui/sync/instance.h"
#include "platform/ui/sync/instance_lock.h"
#include "platform/ui/key_values.h"
#include "platform/ui/notice_bar.h"
#include "platform/ui/open_failure_page.h"
#include "platform/ui/sdl_clipboard.h"
#include "platform/ui/storage_notices.h"

namespace ruvo_ui {

namespace {

using Clock = std::chrono::steady_clock;

// The SDL user event type that run registers and clears again when it returns; 0 tells
// request_frame that no loop is running. It is atomic because request_frame reads it from other
// threads.
std::atomic<Uint32> wake_event_type = 0;

// Created only after SDL_Init succeeds, so SDL_Quit runs on every later return path of run.
struct SdlSession {
    ~SdlSession() { SDL_Quit(); }
};

// Deleters that let unique_ptr own the SDL and cairo handles.
struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CursorDeleter {
    void operator()(SDL_Cursor* c) const { SDL_FreeCursor(c); }
};

// KMOD_SHIFT and the other masks cover both the left and the right key, so either side sets the
// flag.
Modifiers modifiers_of(Uint16 mod)
{
    return Modifiers{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

Modifiers current_modifiers() { return modifiers_of(static_cast<Uint16>(SDL_GetModState())); }

// Any button other than left, right or middle gives nullopt, and translate then drops the press or
// release.
std::optional<PointerButton> button_of(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT:
        return PointerButton::Primary;
    case SDL_BUTTON_RIGHT:
        return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE:
        return PointerButton::Middle;
    default:
        return std::nullopt;
    }
}

// Appends one line per delivered event to the file named by RUVO_UI_EVENT_LOG, so that
// end-to-end tests can see what reached the root widget.
class EventLog {
public:
    // Logging is on only when RUVO_UI_EVENT_LOG names a non-empty path; the file is appended to,
    // not truncated.
    EventLog()
    {
        if (const char* path = std::getenv("RUVO_UI_EVENT_LOG"); path && *path)
            m_file.open(path, std::ios::app);
    }
    bool enabled() const { return m_file.is_open(); }
    void write(const std::string& line)
    {
        // Flushed after each line, so a test reading the file sees events while the window still
        // runs.
        if (m_file.is_open())
            m_file << line << '\n' << std::flush;
    }

private:
    std::ofstream m_file;
};

class Host {
public:
    // Keeps a reference to the descriptor, which must outlive the Host; run_window holds both for
    // the whole run.
    Host(const launch::Descriptor& descriptor, ThemeMode theme)
        : m_descriptor(descriptor)
        , m_theme(Theme::for_mode(theme))
        , m_app(descriptor.application_id)
    {
    }

    int run();

private:
    bool open_window();
    void deliver(const Event& event);
    void translate(const SDL_Event& e);
    void frame();
    bool ensure_buffers();
    void update_text_input();
    void update_cursor();
    void pace(Clock::time_point frame_start);
    bool open_document();
    void start_app();
    void start_sync();
    void stop_sync();
    void save_document();
    double refresh_interval_seconds() const;
    // Closing: whether the window may close now, or must wait for changes that are not saved.
    bool may_close(bool asked_by_user);
    void update_notice();
    std::optional<Notice> waiting_notice();
    Rect content_rect() const;
    bool notice_takes(const Event& event);
    void draw_open_failure(cairo_t* cr, Size logical);
    void handle_open_failure_event(const Event& event);

    const launch::Descriptor& m_descriptor;
    Theme m_theme;
    App m_app;
    // Empty when the document is not persisted or the store failed to open.
    persist::Handle m_store;
    std::optional<sync::InstanceLock> m_instance_lock;
    std::unique_ptr<sync::Replicator> m_sync;
    crdt::Document m_memory_document;
    // Points at m_memory_document until open_document succeeds, then at the store's document.
    crdt::Document* m_document = &m_memory_document;
    Clock::time_point m_last_compaction_check = Clock::now();
    std::unique_ptr<Widget> m_widget;
    EventLog m_log;

    // What the notice bar shows: a close that waits for saving, else a failing write, else the
    // first of the reports not dismissed yet.
    NoticeBar m_notice_bar;
    std::optional<Notice> m_notice;
    std::deque<Notice> m_reports;
    // Set when a user's close is refused because changes are unsaved. From then on the bar's
    // action quits, a second close quits, and update_notice quits once everything is saved.
    bool m_close_held = false;
    // State for waiting_notice: whether its first call has run, whether waiting changes are shown
    // now, and whether the user dismissed that notice for the rest of the run.
    bool m_first_frame_seen = false;
    bool m_waiting_shown = false;
    bool m_waiting_dismissed = false;
    // The last pointer position, used for hover on the notice bar and on the open-failure page.
    std::optional<Point> m_pointer;
    // Why the store did not open, while the window shows that instead of the workspace.
    std::optional<std::string> m_open_failure;
    OpenFailurePage m_open_failure_page;

    std::unique_ptr<SDL_Window, WindowDeleter> m_window;
    std::unique_ptr<SDL_Renderer, RendererDeleter> m_renderer;
    std::unique_ptr<SDL_Texture, TextureDeleter> m_texture;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> m_surface;
    // Indexed by the value of CursorShape: arrow, hand, I-beam and size-all stand for Default,
    // Pointer, Text and Grab.
    std::array<std::unique_ptr<SDL_Cursor, CursorDeleter>, 4> m_cursors;
    // Created once the window is open, and used by every draw.
    std::optional<TextRenderer> m_text;

    int m_pixel_width = 0;
    int m_pixel_height = 0;
    // Pixels per logical unit, set by ensure_buffers.
    double m_scale = 1;
    bool m_running = true;
    bool m_frame_wanted = true;
    bool m_layout_wanted = true;
    // Starts true, so update_text_input calls SDL only when the widget first asks for the other
    // state.
    bool m_text_input_on = true;
    CursorShape m_cursor = CursorShape::Default;
};

bool Host::open_window()
{
    // 1280 by 800 unless the descriptor gives a size whose sides are both positive.
    int width = 1280, height = 800;
    if (m_descriptor.default_window_size) {
        auto size = m_descriptor.default_window_size();
        if (size.width > 0 && size.height > 0) {
            width = size.width;
            height = size.height;
        }
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (m_descriptor.start_fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (m_descriptor.start_maximized)
        flags |= SDL_WINDOW_MAXIMIZED;
    auto title = m_descriptor.window_title.value_or(m_descriptor.application_id);
    m_window.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags));
    if (!m_window) {
        std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
        return false;
    }
    // Tries an accelerated renderer first, with vsync if the descriptor asks for it, and falls
    // back to a software one before giving up.
    Uint32 renderer_flags = SDL_RENDERER_ACCELERATED | (m_descriptor.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    m_renderer.reset(SDL_CreateRenderer(m_window.get(), -1, renderer_flags));
    if (!m_renderer)
        m_renderer.reset(SDL_CreateRenderer(m_window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!m_renderer) {
        std::fprintf(stderr, "cannot draw into the window: %s\n", SDL_GetError());
        return false;
    }
    // Uses the first icon that loads as a PNG and converts; files that fail are skipped.
    // SDL_CreateRGBSurfaceWithFormatFrom wraps the cairo pixels without copying them, so icon must
    // stay alive until the SDL surface is freed.
    for (const auto& icon_path : m_descriptor.window_icons) {
        std::unique_ptr<cairo_surface_t, SurfaceDeleter> icon(cairo_image_surface_create_from_png(icon_path.c_str()));
        if (cairo_surface_status(icon.get()) != CAIRO_STATUS_SUCCESS)
            continue;
        auto* sdl_icon = SDL_CreateRGBSurfaceWithFormatFrom(
            cairo_image_surface_get_data(icon.get()), cairo_image_surface_get_width(icon.get()),
            cairo_image_surface_get_height(icon.get()), 32, cairo_image_surface_get_stride(icon.get()),
            SDL_PIXELFORMAT_ARGB8888);
        if (sdl_icon) {
            SDL_SetWindowIcon(m_window.get(), sdl_icon);
            SDL_FreeSurface(sdl_icon);
            break;
        }
    }
    // This order must match CursorShape, since update_cursor indexes by its value.
    m_cursors[0].reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW));
    m_cursors[1].reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND));
    m_cursors[2].reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM));
    m_cursors[3].reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL));
    return true;
}

int Host::run()
{
    // Without DISPLAY or WAYLAND_DISPLAY there is nothing to open a window on.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr, "no display: set DISPLAY or WAYLAND_DISPLAY, or render scenes with --shot\n");
        return 1;
    }
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window's close button asks; only a signal or the session ending quits outright.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "no display: %s\n", SDL_GetError());
        return 1;
    }
    SdlSession session;
    // Registered before anything can call request_frame from another thread, such as the store's
    // change callback that open_document sets.
    wake_event_type = SDL_RegisterEvents(1);
    set_clipboard(make_sdl_clipboard());
    // Clears the global clipboard on every return path, and before SDL quits, since locals are
    // destroyed in reverse order.
    struct ClipboardReset {
        ~ClipboardReset() { set_clipboard(nullptr); }
    } clipboard_reset;

    // Actions are registered before the widget exists, so they are in place when attach_app hands
    // the widget the App.
    if (m_descriptor.register_actions)
        m_descriptor.register_actions(m_app);
    if (!m_descriptor.create_app) {
        std::fprintf(stderr, "this application has no root widget\n");
        return 1;
    }
    // The document opens before the window; if it fails, no widget is created and frames draw the
    // open-failure page until Try again succeeds.
    if (open_document())
        start_app();
    if (!open_window())
        return 1;
    m_text.emplace();
    spdlog::info("window open");

    bool started = false;
    while (m_running) {
        SDL_Event e;
        // Blocks in SDL_WaitEvent when no frame is wanted and nothing animates; otherwise it only
        // polls, so the frame is drawn without waiting.
        bool animate = m_frame_wanted || (m_widget && m_widget->needs_animation_frame());
        bool have = animate ? SDL_PollEvent(&e) : SDL_WaitEvent(&e);
        // Drains every queued event before drawing, so a burst of input costs a single frame.
        while (have && m_running) {
            translate(e);
            have = SDL_PollEvent(&e);
        }
        if (!m_running)
            break;
        if (m_frame_wanted || (m_widget && m_widget->needs_animation_frame())) {
            auto start = Clock::now();
            frame();
            // on_start runs once, after the first frame drawn with a widget; after an open
            // failure, that is the first frame after Try again.
            if (!started && m_widget) {
                started = true;
                if (m_descriptor.on_start)
                    m_descriptor.on_start(m_app);
            }
            pace(start);
        }
    }
    // Shutdown order: the app is told first, the widget is destroyed, its last writes are
    // committed, sync passes them on, and only then is the store closed.
    if (m_descriptor.on_exit && m_widget)
        m_descriptor.on_exit(m_app);
    m_widget.reset();
    save_document();
    stop_sync();
    m_store.reset(); // writes what is pending
    spdlog::info("window closed");
    m_log.write("closed");
    wake_event_type = 0;
    return 0;
}

void Host::deliver(const Event& event)
{
    // With no widget only the open-failure page gets events, and nothing is logged or saved.
    if (!m_widget) {
        handle_open_failure_event(event);
        m_frame_wanted = true;
        return;
    }
    if (notice_takes(event)) {
        m_frame_wanted = true;
        return;
    }
    bool handled = m_widget->handle_event(event);
    m_log.write(fmt::format("{} handled={}", describe(event), handled ? 1 : 0));
    // Saved after every event, so an edit reaches the store and the members without waiting for
    // the next frame.
    save_document();
    m_frame_wanted = true;
}

void Host::translate(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT:
        // A signal or the session ending: nothing waits, but what can be saved is.
        (void)may_close(false);
        m_running = false;
        return;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // When the descriptor has no quit_on_close, or it returns true, the close is checked
            // against unsaved changes; otherwise the widget gets a CloseRequest and the window
            // stays open.
            if (!m_descriptor.quit_on_close || m_descriptor.quit_on_close()) {
                if (may_close(true))
                    m_running = false;
            } else if (m_widget) {
                deliver(CloseRequest{});
            }
            return;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            // Size and display changes need a new layout, and ensure_buffers reallocates the
            // buffers if the pixel size changed.
            m_layout_wanted = true;
            m_frame_wanted = true;
            return;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
            m_frame_wanted = true;
            return;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            bool focused = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            if (m_descriptor.on_focus_changed && m_widget)
                m_descriptor.on_focus_changed(focused);
            deliver(FocusChange{focused});
            return;
        }
        case SDL_WINDOWEVENT_LEAVE:
            deliver(PointerLeave{});
            return;
        default:
            return;
        }
    case SDL_KEYDOWN:
        // Shift and Caps Lock are passed so key_value can pick the key name; the modifiers come
        // from the same event, not from the current state.
        deliver(KeyDown{key_value(e.key.keysym.sym, (e.key.keysym.mod & KMOD_SHIFT) != 0,
                                  (e.key.keysym.mod & KMOD_CAPS) != 0),
                        modifiers_of(e.key.keysym.mod), e.key.repeat != 0});
        return;
    case SDL_KEYUP:
        deliver(KeyUp{key_value(e.key.keysym.sym, (e.key.keysym.mod & KMOD_SHIFT) != 0,
                                (e.key.keysym.mod & KMOD_CAPS) != 0),
                      modifiers_of(e.key.keysym.mod)});
        return;
    case SDL_TEXTINPUT:
        deliver(TextCommit{e.text.text});
        return;
    case SDL_TEXTEDITING:
        deliver(TextComposition{e.edit.text, e.edit.start});
        return;
    case SDL_MOUSEMOTION:
        // Mouse events carry no modifiers in SDL, so the current modifier state is read instead.
        deliver(PointerMove{{double(e.motion.x), double(e.motion.y)}, current_modifiers()});
        return;
    case SDL_MOUSEBUTTONDOWN:
        if (auto button = button_of(e.button.button))
            deliver(PointerDown{{double(e.button.x), double(e.button.y)}, *button, e.button.clicks, current_modifiers()});
        return;
    case SDL_MOUSEBUTTONUP:
        if (auto button = button_of(e.button.button))
            deliver(PointerUp{{double(e.button.x), double(e.button.y)}, *button, current_modifiers()});
        return;
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports inverted deltas, so they are negated to keep one direction
        // convention; the deltas are given in lines.
        double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        deliver(Wheel{{double(e.wheel.mouseX), double(e.wheel.mouseY)},
                      flip * e.wheel.preciseX,
                      flip * e.wheel.preciseY,
                      WheelUnit::Lines,
                      current_modifiers()});
        return;
    }
    default:
        // The wake event from request_frame only asks for a frame.
        if (e.type == wake_event_type)
            m_frame_wanted = true;
        return;
    }
}

bool Host::ensure_buffers()
{
    int pixel_width = 0, pixel_height = 0, width = 0, height = 0;
    SDL_GetRendererOutputSize(m_renderer.get(), &pixel_width, &pixel_height);
    SDL_GetWindowSize(m_window.get(), &width, &height);
    // A zero size, as when the window is minimised, skips the frame without touching the buffers.
    if (pixel_width <= 0 || pixel_height <= 0 || width <= 0 || height <= 0)
        return false;
    // For example, a window 1280 wide with 2560 output pixels gives a scale of 2.
    double scale = double(pixel_width) / width;
    if (scale != m_scale) {
        m_scale = scale;
        if (m_descriptor.on_scale_changed)
            m_descriptor.on_scale_changed(scale);
        // The widget gets the ScaleChange before the layout it leads to.
        deliver(ScaleChange{scale});
    }
    // The texture and surface are rebuilt only when the pixel size changes.
    if (pixel_width == m_pixel_width && pixel_height == m_pixel_height && m_surface)
        return true;
    m_texture.reset(SDL_CreateTexture(m_renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      pixel_width, pixel_height));
    m_surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixel_width, pixel_height));
    if (!m_texture || cairo_surface_status(m_surface.get()) != CAIRO_STATUS_SUCCESS) {
        spdlog::error("cannot allocate a {}x{} frame: {}", pixel_width, pixel_height, SDL_GetError());
        m_texture.reset();
        m_surface.reset();
        return false;
    }
    m_pixel_width = pixel_width;
    m_pixel_height = pixel_height;
    // A new pixel size always forces a new layout.
    m_layout_wanted = true;
    return true;
}

void Host::frame()
{
    // Cleared first, so anything delivered or requested during this frame asks for another one.
    m_frame_wanted = false;
    if (m_widget) {
        // Order: changes from the members first, then the widget brings itself up to date and may
        // write, then those writes are saved, then the notice is picked, so the layout sees the
        // final bar height.
        if (m_sync)
            m_sync->pump(*m_document); // what the members sent since the last frame
        m_widget->sync(*m_document);
        save_document();
        update_notice();
    }
    if (!ensure_buffers())
        return;

    Size logical{m_pixel_width / m_scale, m_pixel_height / m_scale};
    cairo_t* cr = cairo_create(m_surface.get());
    cairo_scale(cr, m_scale, m_scale);
    const auto& surface = m_theme.window_surface;
    cairo_set_source_rgba(cr, surface.r, surface.g, surface.b, 1.0);
    cairo_paint(cr);
    if (m_widget) {
        // The widget may ask to be laid out again in response to its own layout; a few rounds
        // settle it.
        for (int round = 0; round < 4 && (m_layout_wanted || m_widget->take_layout_dirty()); ++round) {
            m_layout_wanted = false;
            m_widget->build_layout();
            m_widget->apply_layout(content_rect());
            if (m_log.enabled())
                m_log.write(fmt::format("layout {}x{} scale={}", logical.width, logical.height, m_scale));
        }
        Scene scene(cr, logical, m_scale, 1.0f);
        m_widget->draw(scene, m_theme, *m_text, 1.0f);
        // The notice bar is painted over the top of the window, and content_rect has already moved
        // the widget below it.
        if (m_notice) {
            m_text->begin_draw(scene);
            m_notice_bar.paint(cr, *m_text, m_theme, {0, 0, logical.width, NoticeBar::height(m_theme)}, *m_notice,
                               m_pointer);
        }
    } else {
        Scene scene(cr, logical, m_scale, 1.0f);
        m_text->begin_draw(scene);
        draw_open_failure(cr, logical);
    }
    cairo_destroy(cr);
    cairo_surface_flush(m_surface.get());

    // The whole cairo surface is copied into the texture and stretched over the window each frame.
    SDL_UpdateTexture(m_texture.get(), nullptr, cairo_image_surface_get_data(m_surface.get()),
                      cairo_image_surface_get_stride(m_surface.get()));
    SDL_RenderClear(m_renderer.get());
    SDL_RenderCopy(m_renderer.get(), m_texture.get(), nullptr, nullptr);
    SDL_RenderPresent(m_renderer.get());

    // Text input and cursor follow the widget's state after this frame's events and draw.
    if (m_widget) {
        update_text_input();
        update_cursor();
    }
}

Rect Host::content_rect() const
{
    Size logical{m_pixel_width / m_scale, m_pixel_height / m_scale};
    // With a notice showing, the widget's area starts below the bar's height.
    double top = m_notice ? NoticeBar::height(m_theme) : 0;
    return Rect{0, top, logical.width, logical.height};
}

// The notice bar answers the pointer over it; the widget never sees those events.
bool Host::notice_takes(const Event& event)
{
    // The pointer is tracked before anything else, so hover stays current even while no notice
    // shows.
    if (auto* move = std::get_if<PointerMove>(&event))
        m_pointer = move->position;
    if (!m_notice)
        return false;
    double height = NoticeBar::height(m_theme);
    // Over the bar means above its height; pointer events lower down, and every event that is not
    // a pointer move, press or release, go to the widget.
    auto over = [&](Point p) { return p.y < height; };
    if (auto* move = std::get_if<PointerMove>(&event))
        return over(move->position);
    if (auto* up = std::get_if<PointerUp>(&event))
        return over(up->position);
    auto* down = std::get_if<PointerDown>(&event);
    if (!down || !over(down->position))
        return false;
    switch (m_notice_bar.hit(down->position)) {
    case NoticeBar::Hit::Action:
        // The action quits only while a close is held; otherwise a press on it is just consumed.
        if (m_close_held) {
            spdlog::warn("quitting without saving, as asked");
            m_running = false;
        }
        break;
    case NoticeBar::Hit::Dismiss:
        // Dismiss removes the report on show, or, when none is queued, hides the waiting-changes
        // notice for good.
        if (!m_reports.empty())
            m_reports.pop_front();
        else
            m_waiting_dismissed = true;
        update_notice();
        break;
    case NoticeBar::Hit::None:
        break;
    }
    return true;
}

// Called once a frame: takes what the store has to say and picks what the bar shows.
void Host::update_notice()
{
    std::optional<persist::StoreHealth> health;
    if (m_store) {
        // Store reports queue up in order, and each one is shown until it is dismissed.
        for (const auto& report : m_store->take_reports())
            m_reports.push_back(storage_notices::for_report(report));
        health = m_store->health();
        // A held close completes once the store reports no problem and nothing unsaved, and
        // flush_for with a zero wait succeeds.
        if (m_close_held && !health->problem && health->unsaved_bytes == 0 && m_store->flush_for({})) {
            spdlog::info("everything is saved now; closing as asked");
            m_running = false;
        }
    }
    std::optional<Notice> next;
    // Priority: a held close, then a failing store, then the oldest report, then waiting changes.
    if (m_close_held && health)
        next = storage_notices::unsaved_at_close(*health);
    else if (auto failing = health ? storage_notices::for_health(*health, m_store->path()) : std::nullopt)
        next = failing;
    else if (!m_reports.empty())
        next = m_reports.front();
    else
        next = waiting_notice();
    if (next == m_notice)
        return;
    if (next)
        spdlog::info("notice: {}: {}", next->title, next->detail);
    else
        spdlog::info("notice cleared");
    // Showing or hiding the bar moves the widget's area, so that needs a new layout; a change of
    // text alone does not.
    if (next.has_value() != m_notice.has_value())
        m_layout_wanted = true;
    m_notice = std::move(next);
    m_frame_wanted = true;
}

// Changes that wait for ones that could not be read (a damaged row, say): shown while they wait,
// from the start when the store held them, or once the members have had their say. Changes
// waiting a moment for others still on their way while members sync show nothing.
std::optional<Notice> Host::waiting_notice()
{
    auto waiting = m_document->queued_changes();
    // Without sync no member can deliver the missing changes, so every waiting change counts as
    // stranded.
    std::size_t stranded = m_sync ? m_sync->stranded_changes() : waiting;
    // On the first call, changes that are already waiting came from the store and are shown at
    // once.
    if (!m_first_frame_seen) {
        m_first_frame_seen = true;
        m_waiting_shown = waiting > 0;
    }
    // The notice goes when nothing waits and comes when any change is stranded; changes waiting
    // only on sync that is under way leave it as it was.
    if (waiting == 0)
        m_waiting_shown = false;
    else if (stranded > 0)
        m_waiting_shown = true;
    if (!m_waiting_shown || m_waiting_dismissed)
        return std::nullopt;
    auto source = storage_notices::WaitingFor::Nobody;
    // This line is reached with stranded at 0 only while changes wait, and without sync they would
    // count as stranded, so m_sync is set here. A connected member means members are being asked;
    // none means one must connect.
    if (stranded == 0) {
        auto peers = m_sync->peers(*m_document);
        bool connected = std::ranges::any_of(peers, [](const auto& peer) { return peer.connected; });
        source = connected ? storage_notices::WaitingFor::Members : storage_notices::WaitingFor::AMemberToConnect;
    }
    return storage_notices::waiting_changes(waiting, source);
}

bool Host::may_close(bool asked_by_user)
{
    // An in-memory document has nothing to lose on closing.
    if (!m_store)
        return true;
    // A second close by the user while one is held quits without the unsaved changes.
    if (m_close_held && asked_by_user) {
        spdlog::warn("closed again while changes are not saved; quitting without them");
        return true;
    }
    save_document();
    auto health = m_store->health();
    if (!health.problem && health.unsaved_bytes == 0)
        return true; // the close writes whatever is in flight
    // Otherwise the store retries at once and gets up to 1.5 seconds to flush, and failing that a
    // recovery file is tried.
    m_store->retry_now();
    if (m_store->flush_for(std::chrono::milliseconds(1500)))
        return true;
    if (auto kept = m_store->write_recovery(); kept) {
        spdlog::warn("changes that could not be saved are in {}; the next start saves them",
                     m_store->recovery_path().string());
        return true;
    } else {
        spdlog::error("changes cannot be saved, nor put in {}: {}", m_store->recovery_path().string(),
                      kept.error().message);
    }
    // A signal or the session ending never waits, even when changes are lost; a user's close is
    // held, and the notice explains why.
    if (!asked_by_user)
        return true;
    m_close_held = true;
    update_notice();
    return false;
}

void Host::draw_open_failure(cairo_t* cr, Size logical)
{
    // An empty reason is passed when none was recorded.
    auto page = storage_notices::for_open_failure(m_open_failure.value_or(""));
    m_open_failure_page.paint(cr, *m_text, m_theme, logical, page.title, page.detail, m_pointer);
}

void Host::handle_open_failure_event(const Event& event)
{
    auto choice = OpenFailurePage::Choice::None;
    if (auto* move = std::get_if<PointerMove>(&event))
        m_pointer = move->position;
    if (auto* down = std::get_if<PointerDown>(&event))
        choice = m_open_failure_page.hit(down->position);
    if (auto* key = std::get_if<KeyDown>(&event))
        choice = OpenFailurePage::key(key->key);
    // Quit ends the loop. Try again reopens the store and, on success, starts sync and the widget,
    // after which deliver sends events to the widget.
    if (choice == OpenFailurePage::Choice::Quit)
        m_running = false;
    if (choice == OpenFailurePage::Choice::TryAgain && open_document()) {
        start_app();
        m_layout_wanted = true;
    }
}

void Host::update_text_input()
{
    bool wanted = m_widget->wants_text_input();
    // SDL text input is switched only when the wish changes, while the candidate rectangle is set
    // on every frame the widget gives one, truncated to int.
    if (wanted != m_text_input_on) {
        m_text_input_on = wanted;
        wanted ? SDL_StartTextInput() : SDL_StopTextInput();
    }
    if (auto rect = m_widget->text_input_rect()) {
        SDL_Rect r{int(rect->x0), int(rect->y0), int(rect->width()), int(rect->height())};
        SDL_SetTextInputRect(&r);
    }
}

void Host::update_cursor()
{
    auto shape = m_widget->cursor_shape();
    if (shape == m_cursor)
        return;
    m_cursor = shape;
    // The enum value indexes m_cursors; a cursor SDL failed to create leaves the old one showing,
    // while m_cursor still records the new shape.
    if (auto& cursor = m_cursors[static_cast<std::size_t>(shape)])
        SDL_SetCursor(cursor.get());
}


// Whether the document is ready: stored, or kept in memory by design. A store that should be
// there and does not open is shown as such; the window never swaps in an empty workspace.
bool Host::open_document()
{
    // If the document is not persisted, or there is no way to open a store, the in-memory document
    // is used and this counts as success.
    if (!m_descriptor.persist_document || !m_descriptor.open_persistence)
        return true;
    auto data_home = identity::xdg::dirs().effective_data_home();
    if (!data_home) {
        m_open_failure = "There is no folder to keep your chat data in: neither XDG_DATA_HOME nor HOME is set";
        spdlog::error("{}", *m_open_failure);
        return false;
    }
    // The store lives under the data home, in ruvo/<application id>, under the name document.
    auto store = m_descriptor.open_persistence(*data_home / "ruvo" / m_descriptor.application_id, "document");
    if (!store) {
        m_open_failure = store.error().message;
        spdlog::error("{}", *m_open_failure);
        return false;
    }
    m_open_failure.reset();
    m_store = std::move(*store);
    m_document = &m_store->document();
    // The store's change callback wakes the loop through request_frame.
    m_store->set_on_change(request_frame);
    return true;
}

void Host::start_app()
{
    // Sync starts before the widget is created, so the first frame already pumps it before the
    // widget's first sync.
    start_sync();
    m_widget = m_descriptor.create_app();
    m_widget->attach_app(m_app);
}

// Only a stored document is shared: members must find this instance's changes again after a
// restart. One window per data folder syncs; a second one works on the same store without.
void Host::start_sync()
{
    // Replicates only a stored document, and only when the descriptor asks for it.
    if (!m_descriptor.replicate_document || !m_store)
        return;
    auto folder = m_store->path().parent_path();
    // The lock covers one data folder; without it, this window keeps working on the store on its
    // own.
    m_instance_lock = sync::InstanceLock::try_acquire(folder);
    if (!m_instance_lock) {
        spdlog::warn("another window uses {}; this one does not sync with the members", folder.string());
        return;
    }
    auto started = sync::start_instance(sync::InstancePaths{folder}, blobstore::installed_store(), request_frame);
    if (!started) {
        spdlog::error("cannot sync with the members: {}", started.error().message);
        return;
    }
    m_sync = std::move(*started);
    // The blob fetcher, if there is one, becomes the blobstore's remote source until stop_sync
    // clears it.
    if (auto fetcher = m_sync->blob_fetcher())
        blobstore::set_remote_source(fetcher);
    spdlog::info("syncing as {}", m_sync->id().to_string());
}

void Host::stop_sync()
{
    if (!m_sync)
        return;
    m_sync->pump(*m_document); // hand over what was written last
    // The remote source is cleared before the replicator is destroyed, and the instance lock is
    // released last.
    blobstore::set_remote_source(nullptr);
    m_sync.reset();
    m_instance_lock.reset();
}

// Commits what the widget wrote and hands it to the store, which writes it on its own thread.
void Host::save_document()
{
    // Without a store, pending operations are only committed in memory.
    if (!m_store) {
        if (m_document->pending_ops() > 0)
            m_document->commit();
        return;
    }
    m_store->save_committed();
    if (m_sync)
        m_sync->pump(*m_document); // a local commit leaves for the members at once
    // Compaction is considered at most once a minute, and only when a save happens.
    if (Clock::now() - m_last_compaction_check > std::chrono::minutes(1)) {
        m_last_compaction_check = Clock::now();
        m_store->maybe_compact();
    }
}

double Host::refresh_interval_seconds() const
{
    SDL_DisplayMode mode;
    // Falls back to 60 Hz when the display's rate is unknown.
    if (SDL_GetWindowDisplayMode(m_window.get(), &mode) == 0 && mode.refresh_rate > 0)
        return 1.0 / mode.refresh_rate;
    return 1.0 / 60;
}

// Vsync normally holds each present to the display's rate; where it does not (virtual displays,
// software renderers) sleep out the rest of the interval so an animating window never spins.
void Host::pace(Clock::time_point frame_start)
{
    auto interval = std::chrono::duration<double>(refresh_interval_seconds());
    auto spent = Clock::now() - frame_start;
    // At 60 Hz the interval is about 16.7 ms: a frame that took 5 ms sleeps about 11.7 ms, and a
    // slower frame does not sleep at all.
    if (spent < interval)
        std::this_thread::sleep_for(interval - spent);
}

} // namespace

int run_window(const launch::Descriptor& descriptor, ThemeMode theme)
{
    // The Host lives on the stack for the whole run, and all window state ends with it.
    Host host(descriptor, theme);
    return host.run();
}

void request_frame()
{
    Uint32 type = wake_event_type;
    // Does nothing when no loop runs (0) or when registration failed, which SDL reports as
    // (Uint32)-1; SDL_PushEvent may be called from any thread.
    if (type == 0 || type == Uint32(-1))
        return;
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

} // namespace ruvo_ui
