// Baseline for the start-up benchmark: the least a GTK + WebKitGTK program
// does to show one static page. It writes the marker file once the page has
// run its first script, as Pelko's page does when it first calls the host.
// usage: minimal_webview <page.html> <marker file>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

const char* marker_path = nullptr;

void on_page_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  if (FILE* f = std::fopen(marker_path, "w")) std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <page.html> <marker file>\n", argv[0]);
    return 2;
  }
  marker_path = argv[2];
  gtk_init(&argc, &argv);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_page_ready), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 760, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_realize(window);  // created but hidden, like Pelko's window
  gtk_main();
  return 0;
}
