/*
 * Installs a synchronous handler on a pipeline's bus that counts errors, warnings and
 * quality-of-service reports into a `BusCounters`, then drops every message so that none pile up
 * on the bus. An error from an element that carries a failure flag (attached as qdata under a
 * private quark) sets that flag and counts as isolated; any other error counts against the whole
 * pipeline. Only the first few messages of each kind are logged. The `Handler` context is
 * heap-allocated on attach, and GLib frees it through `free_handler` when the sync handler is
 * replaced, which is how detaching works.
 */
#include "audio/bus_counters.h"

#include "audio/gst_ptr.h"

#include <spdlog/spdlog.h>

namespace chat::audio {
namespace {

// Each pipeline logs at most this many errors and warnings; the rest are only counted, so a
// peer sending garbage cannot flood the log.
constexpr std::uint64_t logged_per_kind = 3;

// Context handed to `on_message`; `name` is kept as a pointer, not copied, so the string must
// outlive the attached handler.
struct Handler {
    BusCounters* counters;
    const char* name;
};

// Parses either an error or a warning into a `GError` and a debug string; the debug string is
// freed unread, and a missing source is logged as "?".
void log_message(GstMessage* message, const char* pipeline, bool error)
{
    GError* raw = nullptr;
    gchar* debug = nullptr;
    if (error)
        gst_message_parse_error(message, &raw, &debug);
    else
        gst_message_parse_warning(message, &raw, &debug);
    ErrorPtr const owned(raw);
    g_free(debug);
    const char* source = GST_MESSAGE_SRC(message) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) : "?";
    spdlog::warn("audio {} pipeline: {} from {}: {}", pipeline, error ? "error" : "warning", source,
                 owned ? owned->message : "(no text)");
}

// One quark for the whole process, interned on first use and reused by both setting and looking up
// flags.
GQuark failure_flag_quark()
{
    static GQuark const quark = g_quark_from_static_string("chat-audio-failure-flag");
    return quark;
}

// Returns null when the message has no source, when the source is not an element, or when that
// element was never given a flag.
std::atomic<bool>* failure_flag_of(GstMessage* message)
{
    GstObject* source = GST_MESSAGE_SRC(message);
    if (!source || !GST_IS_ELEMENT(source))
        return nullptr;
    return static_cast<std::atomic<bool>*>(
        g_object_get_qdata(G_OBJECT(source), failure_flag_quark()));
}

GstBusSyncReply on_message(GstBus*, GstMessage* message, gpointer data)
{
    auto const* handler = static_cast<const Handler*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        if (std::atomic<bool>* flag = failure_flag_of(message)) {
            flag->store(true);
            // `fetch_add` returns the value before the increment, so with `logged_per_kind` at 3
            // the counts 0, 1 and 2 are logged and the fourth error is only counted.
            if (handler->counters->isolated_errors.fetch_add(1) < logged_per_kind)
                log_message(message, handler->name, true);
        } else if (handler->counters->errors.fetch_add(1) < logged_per_kind) {
            log_message(message, handler->name, true);
        }
        break;
    case GST_MESSAGE_WARNING:
        if (handler->counters->warnings.fetch_add(1) < logged_per_kind)
            log_message(message, handler->name, false);
        break;
    case GST_MESSAGE_QOS:
        handler->counters->late.fetch_add(1);
        break;
    default:
        break;
    }
    // A handler that drops a message owns it.
    gst_message_unref(message);
    // The message is not queued on the bus, so nothing that polls the bus will ever see it.
    return GST_BUS_DROP;
}

void free_handler(gpointer data)
{
    delete static_cast<Handler*>(data);
}

} // namespace

BusCounts read_counts(const BusCounters& counters)
{
    return {counters.errors.load(), counters.isolated_errors.load(), counters.warnings.load(),
            counters.late.load()};
}

void attach_bus_counters(GstElement* pipeline, BusCounters& counters, const char* name)
{
    BusPtr const bus(gst_element_get_bus(pipeline));
    // Replacing an earlier sync handler frees that handler's `Handler` through its `free_handler`
    // notify.
    gst_bus_set_sync_handler(bus.get(), on_message, new Handler{&counters, name}, free_handler);
}

void detach_bus_counters(GstElement* pipeline)
{
    BusPtr const bus(gst_element_get_bus(pipeline));
    // Installing a null handler frees the current `Handler`; from then on messages queue on the
    // bus again.
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

void set_failure_flag(GstElement* element, std::atomic<bool>* flag)
{
    // Stores the raw pointer only; passing nullptr clears the entry, so `failure_flag_of` returns
    // null for this element again.
    g_object_set_qdata(G_OBJECT(element), failure_flag_quark(), flag);
}

} // namespace chat::audio
