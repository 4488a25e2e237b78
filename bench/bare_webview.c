/* The reference for the start-up benchmark: a GTK window that holds one WebKitWebView and nothing
 * else, opening the address given as its only argument. It keeps its web data in folders of its
 * own under the XDG data and cache folders, as tovix does, so that both pay for the same storage
 * set-up. Build: cc bare_webview.c $(pkg-config --cflags --libs webkit2gtk-4.1) */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        g_printerr("usage: %s URL\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);

    gchar* data_dir = g_build_filename(g_get_user_data_dir(), "bare-webview", NULL);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "bare-webview", NULL);
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, NULL);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    g_free(data_dir);
    g_free(cache_dir);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 500, 870);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}
