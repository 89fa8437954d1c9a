/* A drag source for the end-to-end cases: a small window at a known place
 * that offers the files named on its command line as a text/uri-list drag,
 * as a file manager does. It exits when the drag ends (dropped or not), or
 * after a minute if no drag ever starts, and writes nothing to stderr.
 *
 *   drag_source X Y SIZE PATH...
 *   drag_source X Y SIZE --text TEXT   (a plain-text drag instead, no files)
 *   drag_source X Y SIZE --uri URI...  (a URI list given as it is, such as a link)
 *
 * Once the window is mapped it prints "ready" on stdout; after the drag it
 * prints "dropped", or "not-dropped" when no target took it. */

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

enum { uriListInfo = 1, textInfo = 2 };

static gchar** uris;
static const char* text;
static gboolean failed;

static void onDataGet(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info, guint time,
                      gpointer unused) {
  (void)widget, (void)context, (void)time, (void)unused;
  if (info == uriListInfo) gtk_selection_data_set_uris(data, uris);
  if (info == textInfo) gtk_selection_data_set_text(data, text, -1);
}

static gboolean onFailed(GtkWidget* widget, GdkDragContext* context, GtkDragResult result, gpointer unused) {
  (void)widget, (void)context, (void)result, (void)unused;
  failed = TRUE; /* drag-end alone cannot tell: GDK calls a drop on no target a success */
  return TRUE; /* no snap-back animation: the case only waits for the end */
}

static void onDragEnd(GtkWidget* widget, GdkDragContext* context, gpointer unused) {
  (void)widget, (void)context, (void)unused;
  gtk_main_quit();
}

static gboolean onMapped(GtkWidget* widget, GdkEvent* event, gpointer unused) {
  (void)widget, (void)event, (void)unused;
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

static gboolean onTimeout(gpointer unused) {
  (void)unused;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  gtk_init(&argc, &argv);
  const int x = atoi(argv[1]), y = atoi(argv[2]), size = atoi(argv[3]);
  const int count = argc - 4;
  if (g_strcmp0(argv[4], "--text") == 0) text = argc > 5 ? argv[5] : "";
  /* --uri: the URIs that follow are offered as they are (a link, not a file). */
  const gboolean asIs = g_strcmp0(argv[4], "--uri") == 0;
  uris = g_new0(gchar*, count + 1);
  for (int i = 0; i + (asIs ? 1 : 0) < count && !text; ++i) {
    const char* given = argv[4 + i + (asIs ? 1 : 0)];
    uris[i] = asIs ? g_strdup(given) : g_filename_to_uri(given, NULL, NULL);
    if (!uris[i]) return 2;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "plyx-drag-source");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), size, size);
  gtk_window_move(GTK_WINDOW(window), x, y);

  /* An event box: a plain window has no input of its own to start a drag. */
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  static const GtkTargetEntry fileTargets[] = {{(gchar*)"text/uri-list", 0, uriListInfo}};
  static const GtkTargetEntry textTargets[] = {{(gchar*)"text/plain;charset=utf-8", 0, textInfo},
                                               {(gchar*)"text/plain", 0, textInfo}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, text ? textTargets : fileTargets, text ? 2 : 1,
                      GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(onDataGet), NULL);
  g_signal_connect(box, "drag-failed", G_CALLBACK(onFailed), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(onDragEnd), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(onMapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_timeout_add_seconds(60, onTimeout, NULL);

  gtk_widget_show_all(window);
  gtk_main();
  printf("%s\n", failed ? "not-dropped" : "dropped");
  fflush(stdout);
  g_strfreev(uris);
  return 0;
}
