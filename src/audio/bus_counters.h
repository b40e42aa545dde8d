#pragma once
// What a pipeline reports on its message bus, counted. Nobody polls the buses of our
// pipelines, and a bus keeps every message posted to it until someone does, so a pipeline that
// runs for a whole call would pile up messages; the handler counts each one it cares about and
// discards them all as they are posted.
//
// The handler runs on whichever GStreamer thread posts; the counters are atomics that any thread
// may read. The owner detaches the handler (after stopping the pipeline) before the counters go.

#include <atomic>
#include <cstdint>
#include <gst/gst.h>

namespace chat::audio {

struct BusCounters {
    // Errors of the pipeline as a whole, which no longer works as it should.
    std::atomic<std::uint64_t> errors{0};
    // Errors of elements given a failure flag (below): parts that are rebuilt on their own.
    std::atomic<std::uint64_t> isolated_errors{0};
    std::atomic<std::uint64_t> warnings{0};
    // Quality-of-service reports: audio dropped somewhere because it arrived too late to play.
    std::atomic<std::uint64_t> late{0};
};

// A plain copy of the counters at one moment.
struct BusCounts {
    std::uint64_t errors = 0;
    std::uint64_t isolated_errors = 0;
    std::uint64_t warnings = 0;
    std::uint64_t late = 0;
};

BusCounts read_counts(const BusCounters& counters);

// Counts and discards every message of `pipeline`'s bus from now on. `name` only labels the
// first few errors and warnings, which are logged.
void attach_bus_counters(GstElement* pipeline, BusCounters& counters, const char* name);

// Removes the handler; call after the pipeline has reached the NULL state.
void detach_bus_counters(GstElement* pipeline);

// From now on an error posted by `element` sets `*flag` and counts as isolated instead of as an
// error of the whole pipeline; nullptr removes the flag. The flag must stay valid until then or
// until the element has stopped for good.
void set_failure_flag(GstElement* element, std::atomic<bool>* flag);

} // namespace chat::audio
