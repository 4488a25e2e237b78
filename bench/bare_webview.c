/* The reference for the start-up benchmark: a GTK window that holds one WebKitWebView and nothing
 * else, opening the address given as its last argument. It keeps its web data in folders of its
 * own under the XDG data and cache folders, as tovix does, so that both pay for the same storage
 * set-up. Build: cc bare_webview.c $(pkg-config --cflags --libs webkit2gtk-4.1)
 *
 * Options, for measuring what a setting of WebKit does on its own (none is set by default):
 *   --no-acceleration          hardware-acceleration policy "never" (no accelerated compositing)
 *   --cache=viewer|document|web the context's cache model (document viewer, document browser,
 *                               web browser; WebKit's default is web browser)
 *   --web-memory=MB            memory-pressure limit of the web process, in MB
 *   --network-memory=MB        memory-pressure limit of the network process, in MB */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    gboolean no_acceleration = FALSE;
    int cache_model = -1;
    guint web_memory = 0, network_memory = 0;
    const char* url = NULL;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (strcmp(a, "--no-acceleration") == 0) {
            no_acceleration = TRUE;
        } else if (strcmp(a, "--cache=viewer") == 0) {
            cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
        } else if (strcmp(a, "--cache=document") == 0) {
            cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
        } else if (strcmp(a, "--cache=web") == 0) {
            cache_model = WEBKIT_CACHE_MODEL_WEB_BROWSER;
        } else if (strncmp(a, "--web-memory=", 13) == 0) {
            web_memory = (guint)atoi(a + 13);
        } else if (strncmp(a, "--network-memory=", 17) == 0) {
            network_memory = (guint)atoi(a + 17);
        } else if (a[0] != '-' && !url) {
            url = a;
        } else {
            url = NULL;
            break;
        }
    }
    if (!url) {
        g_printerr("usage: %s [--no-acceleration] [--cache=viewer|document|web] [--web-memory=MB] "
                   "[--network-memory=MB] URL\n", argv[0]);
        return 2;
    }
    gtk_init(NULL, NULL);

    if (network_memory) {
        WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(pressure, network_memory);
        webkit_website_data_manager_set_memory_pressure_settings(pressure);
        webkit_memory_pressure_settings_free(pressure);
    }
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), "bare-webview", NULL);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "bare-webview", NULL);
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, NULL);
    WebKitMemoryPressureSettings* web_pressure = NULL;
    if (web_memory) {
        web_pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(web_pressure, web_memory);
    }
    WebKitWebContext* context = WEBKIT_WEB_CONTEXT(g_object_new(
        WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager, "memory-pressure-settings", web_pressure,
        NULL));
    if (web_pressure) webkit_memory_pressure_settings_free(web_pressure);
    if (cache_model >= 0) webkit_web_context_set_cache_model(context, (WebKitCacheModel)cache_model);
    g_object_unref(data_manager);
    g_free(data_dir);
    g_free(cache_dir);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 500, 870);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    WebKitSettings* settings = webkit_settings_new();
    if (no_acceleration) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, NULL));
    g_object_unref(settings);
    g_object_unref(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}
