#include "shell/gtk/portal.h"

#include <algorithm>

namespace quillory::shell::gtk::portal {

std::string request_path(GDBusConnection* bus, const std::string& token) {
  const gchar* unique = g_dbus_connection_get_unique_name(bus);
  std::string sender = unique != nullptr && *unique == ':' ? unique + 1 : "";
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPath) + "/request/" + sender + "/" + token;
}

}  // namespace quillory::shell::gtk::portal
