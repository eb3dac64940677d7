// The benchmarks' reference: a bare GTK window holding one WebKitWebView, started and measured as
// the program is, with nothing of the program around it. It shows the HTML file named on the
// command line. Started by WebKitWebDriver with --automation, it lets the driver's session drive
// its view, as the program's automation build does, so that both starts pay for the driver alike
// and the benchmark reads both pages the same way.
//
//   quillory_bare_window PAGE.html [--automation]
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer view) {
  (void)session;
  return WEBKIT_WEB_VIEW(view);
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer view) {
  (void)context;
  // The driver's capabilities name the browser it expects.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

static gboolean on_delete(GtkWidget* window, GdkEvent* event, gpointer data) {
  (void)window;
  (void)event;
  (void)data;
  gtk_main_quit();
  return FALSE;
}

int main(int argc, char** argv) {
  const gboolean automation = argc == 3 && strcmp(argv[2], "--automation") == 0;
  if (argc != 2 && !automation) {
    fprintf(stderr, "usage: %s PAGE.html [--automation]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  GFile* page = g_file_new_for_commandline_arg(argv[1]);
  char* uri = g_file_get_uri(page);
  g_object_unref(page);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitWebContext* context = webkit_web_context_get_default();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "is-controlled-by-automation", automation, NULL));
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  }
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
