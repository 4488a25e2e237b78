/* Measures the stalls of a GTK program's main loop from the outside: loaded into the program with
 * LD_PRELOAD, it adds a 1 ms timer of default priority (the priority of input and of the program's
 * own work) to the default main context, and appends every gap between two of its runs that is
 * longer than 4 ms to the file named by TOVIX_LOOP_PROBE, one line "END_US GAP_US", END_US being
 * CLOCK_MONOTONIC in microseconds at the end of the gap. It acts only in the process whose program
 * name is TOVIX_LOOP_PROBE_PROGRAM, not in a launcher before it nor in WebKit's helper processes.
 * The first line, "START_US 0", says that it runs. A gap is the time the loop could not run
 * anything of that priority: a long dispatch of any source, the program's or WebKit's.
 * Only the benchmarks load it. Build:
 *   cc -O2 -shared -fPIC -o loop_probe.so loop_probe.c $(pkg-config --cflags --libs glib-2.0) */
#define _GNU_SOURCE
#include <errno.h>
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static FILE* probe_out;
static gint64 probe_last;

static gboolean probe_tick(gpointer data) {
    (void)data;
    const gint64 now = g_get_monotonic_time();
    const gint64 gap = now - probe_last;
    if (gap > 4000) {
        fprintf(probe_out, "%" G_GINT64_FORMAT " %" G_GINT64_FORMAT "\n", now, gap);
        fflush(probe_out);
    }
    probe_last = now;
    return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) static void probe_start(void) {
    const char* path = getenv("TOVIX_LOOP_PROBE");
    const char* program = getenv("TOVIX_LOOP_PROBE_PROGRAM");
    if (!path || !*path || !program || strcmp(program, program_invocation_short_name) != 0) return;
    probe_out = fopen(path, "a");
    if (!probe_out) return;
    probe_last = g_get_monotonic_time();
    fprintf(probe_out, "%" G_GINT64_FORMAT " 0\n", probe_last);
    fflush(probe_out);
    g_timeout_add(1, probe_tick, NULL);
}
