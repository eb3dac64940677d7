// What the desktop portals' interfaces share: the portal's bus name and object, and where the
// Request object of a call appears.

#pragma once

#include <gio/gio.h>

#include <string>

namespace quillory::shell::gtk::portal {

inline constexpr const char* kName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kRequest = "org.freedesktop.portal.Request";
inline constexpr const char* kSession = "org.freedesktop.portal.Session";
// A Response's code for a call the user or the desktop granted.
inline constexpr guint32 kGranted = 0;

// The path of the request that the token names: the portal makes it from the caller's unique
// name, so the answer can be listened for before the call.
std::string request_path(GDBusConnection* bus, const std::string& token);

}  // namespace quillory::shell::gtk::portal
