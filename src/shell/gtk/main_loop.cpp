/*
 * Carries functions from any thread to the main loop as one-shot idle sources, gated by an atomic
 * flag that starts out false, so posts are refused until the bookkeeping has started.
 */
#include "shell/gtk/main_loop.h"

#include <glib.h>

#include <atomic>

#include "shell/gtk/gobject_ptr.h"

namespace tovix::shell::gtk {
namespace {

std::atomic<bool> g_accepting{false};

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void start_main_loop_bookkeeping() {
    TOVIX_REQUIRE_MAIN_THREAD();
    g_accepting = true;
}

void stop_accepting_requests() { g_accepting = false; }

bool post_to_main(std::function<void()> fn) {
    if (!g_accepting) return false;
    // An idle source of default priority keeps posted requests in FIFO order.
    GOwned<GSource, g_source_unref> source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    // GLib calls free_posted when the source is destroyed, so the heap copy is freed even if it
    // never ran.
    g_source_set_callback(source.get(), run_posted, new std::function<void()>(std::move(fn)), free_posted);
    // The null context is the default one; it takes its own reference to the source.
    g_source_attach(source.get(), nullptr);
    return true;
}

}  // namespace tovix::shell::gtk
