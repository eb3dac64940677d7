// The pages' side of the backend: one web context that serves the app's scheme, and web views
// that carry the bridge, stay on the app's origin and hand the page's messages over.

#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/context.h"
#include "shell/gtk/gobject_ptr.h"

namespace quillory::shell::gtk {

class WebViews {
 public:
  // One message of a page: the view it came from, its text (none when it is not a string), and
  // the answer, to be sent exactly once.
  using OnMessage = std::function<void(WebKitWebView* view, std::optional<std::string> text,
                                       std::function<void(const std::string&)> answer)>;
  // The view an automation session drives, shown.
  using AutomationView = std::function<WebKitWebView*()>;

  // Automation is let in only by the variant built for it, whatever automation asks for.
  WebViews(const Context& context, bool automation, OnMessage on_message,
           AutomationView automation_view);
  ~WebViews();
  WebViews(const WebViews&) = delete;
  WebViews& operator=(const WebViews&) = delete;

  // A new view (a floating reference, for a container to take) loading url on the app's origin,
  // or on the development server when the start named one.
  WebKitWebView* create(const std::string& url);

  // Hands an event to the page's bridge.
  static void dispatch(WebKitWebView* view, const std::string& event, const std::string& payload);

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data);

  const Context& context_;
  const std::string origin_;
  const bool automation_;
  OnMessage on_message_;
  AutomationView automation_view_;
  GObjectPtr<WebKitWebContext> web_context_;
  // The first view made, while it lives; later views share its web process.
  WebKitWebView* first_view_ = nullptr;
};

}  // namespace quillory::shell::gtk
