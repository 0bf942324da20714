/*
 * Shows GTK's native file chooser and hands the chosen paths to a callback. `open` builds the
 * chooser from the options, shows it and returns without waiting; the response handler later
 * collects the paths, calls `done` and releases the dialog.
 */
#include "gtk/gtk_file_dialog.hpp"

#include <gtk/gtk.h>

namespace vrix::gtk {

namespace {

class GtkFileDialog final : public shell::FileDialog {
 public:
  void open(const shell::OpenDialogOptions& o, std::function<void(Result<std::vector<std::string>>)> done) override {
    // This reference is kept until the response handler drops it, as nothing else here holds the
    // chooser once `open` returns.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        o.title.empty() ? (o.directory ? "Choose a folder" : "Open") : o.title.c_str(), nullptr,
        o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    auto* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, o.multiple);
    if (o.default_path) gtk_file_chooser_set_current_folder(fc, o.default_path->c_str());
    for (const auto& f : o.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        // Case-insensitive extension match.
        std::string pattern = "*.";
        // Each letter becomes a class of both its cases and other characters stay as they are:
        // "mp3" gives "*.[mM][pP]3".
        for (char c : ext) {
          // The cast matters for bytes above 127, which may be negative as `char` and are not
          // valid arguments to `isalpha`.
          if (std::isalpha(static_cast<unsigned char>(c))) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            pattern += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            pattern += ']';
          } else {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(fc, filter);  // takes the filter
    }
    using Done = std::function<void(Result<std::vector<std::string>>)>;
    // The closure owns the boxed `done` and deletes it when the handler is destroyed with the
    // dialog.
    g_signal_connect_data(
        chooser, "response",
        G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          std::vector<std::string> paths;
          // Any other response, such as cancelling, passes an empty list to `done`, not an error.
          if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* i = files; i; i = i->next) {
              paths.emplace_back(static_cast<char*>(i->data));
              g_free(i->data);
            }
            g_slist_free(files);
          }
          (*static_cast<Done*>(data))(std::move(paths));
          g_object_unref(dialog);
        }),
        new Done(std::move(done)), [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }
};

}  // namespace

std::shared_ptr<shell::FileDialog> make_file_dialog() { return std::make_shared<GtkFileDialog>(); }

}  // namespace vrix::gtk
