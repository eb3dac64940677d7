#include "shell/gtk/web_views.h"

#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "shell/app_scheme.h"
#include "shell/gtk/bridge_script.h"

namespace quillory::shell::gtk {

namespace {

constexpr const char* kMessageChannel = "quillory";
constexpr const char* kViewKey = "quillory-view";

#ifdef QUILLORY_AUTOMATION
constexpr bool kAutomationBuild = true;
#else
constexpr bool kAutomationBuild = false;
#endif
// An answer this long was built from many small blocks (a row, a field, a key each), freed by now
// but kept by the heaps of the worker threads that built them: handing the free ends back saves
// some megabytes of an idle program after a large library's list.
constexpr std::size_t kLargeAnswerBytes = 1 << 20;
// The folder under the user's data and cache folders where WebKit keeps the pages' storage.
constexpr const char* kWebStorageFolder = "quillory";

// The page's side of one call: WebKit's reply and the script context it answers into, used and
// released on the UI thread only (the core's page reply sees to that).
class ScriptReply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;
  ~ScriptReply() { webkit_script_message_reply_unref(reply_); }

  void send(const std::string& envelope) const {
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), envelope.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
    if (envelope.size() >= kLargeAnswerBytes) {
      malloc_trim(0);
    }
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

}  // namespace

WebViews::WebViews(const Context& context, bool automation, OnMessage on_message,
                   AutomationView automation_view)
    : context_(context),
      origin_(pages_origin(context)),
      automation_(kAutomationBuild && automation),
      on_message_(std::move(on_message)),
      automation_view_(std::move(automation_view)) {
  // WebKit names its folders after the program by default, and the program takes the
  // application identifier as its name; earlier versions ran under "quillory" and kept the
  // page's storage (its settings among it) there. Naming the folders keeps what they stored.
  GObjectPtr<WebKitWebsiteDataManager> storage(webkit_website_data_manager_new(
      "base-data-directory",
      (std::filesystem::path(g_get_user_data_dir()) / kWebStorageFolder).c_str(),
      "base-cache-directory",
      (std::filesystem::path(g_get_user_cache_dir()) / kWebStorageFolder).c_str(), nullptr));
  web_context_.reset(webkit_web_context_new_with_website_data_manager(storage.get()));
  webkit_web_context_register_uri_scheme(web_context_.get(), std::string(kAppScheme).c_str(),
                                         &WebViews::on_scheme_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(web_context_.get()), std::string(kAppScheme).c_str());
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started",
                     G_CALLBACK(&WebViews::on_automation_started), this);
  }
}

WebViews::~WebViews() {
  if (first_view_ != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(first_view_), reinterpret_cast<gpointer*>(&first_view_));
  }
}

WebKitWebView* WebViews::create(const std::string& url) {
  auto* manager = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageChannel,
                                                                         nullptr);
  g_signal_connect(manager,
                   (std::string("script-message-with-reply-received::") + kMessageChannel).c_str(),
                   G_CALLBACK(&WebViews::on_message), this);

  WebKitSettings* settings = webkit_settings_new();
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  // Every view after the first shares its web process: a second process costs as much memory
  // as the page it would hold.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                            "related-view", first_view_, "user-content-manager",
                                            manager, "settings", settings,
                                            "is-controlled-by-automation", automation_, nullptr));
  if (first_view_ == nullptr) {
    first_view_ = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&first_view_));
  }
  // The view holds the manager; the manager's messages name their view through it.
  g_object_set_data(G_OBJECT(manager), kViewKey, view);
  g_object_unref(settings);
  g_object_unref(manager);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&WebViews::on_decide_policy), this);

  const std::string address =
      context_.dev_url.empty() ? std::string(kAppOrigin) + "/" + url : context_.dev_url + "/" + url;
  webkit_web_view_load_uri(view, address.c_str());
  return view;
}

void WebViews::dispatch(WebKitWebView* view, const std::string& event, const std::string& payload) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "event", "s", event.c_str());
  g_variant_dict_insert(&arguments, "payload", "s", payload.c_str());
  // Passed as arguments, not spliced into script text, so no payload can change the script.
  webkit_web_view_call_async_javascript_function(
      view, "window.__QUILLORY__.dispatch(event, JSON.parse(payload));", -1,
      g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean WebViews::on_message(WebKitUserContentManager* manager, JSCValue* message,
                              WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebViews*>(data);
  auto script_reply = std::make_shared<ScriptReply>(reply, jsc_value_get_context(message));
  std::optional<std::string> text;
  if (jsc_value_is_string(message)) {
    char* value = jsc_value_to_string(message);
    text = value;
    g_free(value);
  }
  self->on_message_(static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(manager), kViewKey)),
                    std::move(text),
                    [script_reply](const std::string& envelope) { script_reply->send(envelope); });
  return TRUE;
}

void WebViews::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WebViews*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<Resource> resource;
  if (const auto path = app_request_path(uri)) {
    resource = self->context_.serve(*path);
  }
  if (!resource) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(resource->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, resource->mime_type.c_str());
  if (const std::string& policy = self->context_.content_security_policy; !policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

gboolean WebViews::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;
  }
  auto* self = static_cast<WebViews*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
      navigation_allowed(uri, self->origin_)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void WebViews::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer data) {
  auto* self = static_cast<WebViews*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context_.command.c_str());
  guint64 major = 0;
  guint64 minor = 0;
  guint64 micro = 0;
  std::sscanf(self->context_.version.c_str(),
              "%" G_GUINT64_FORMAT ".%" G_GUINT64_FORMAT ".%" G_GUINT64_FORMAT, &major, &minor,
              &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&WebViews::on_create_web_view), self);
}

WebKitWebView* WebViews::on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WebViews*>(data)->automation_view_();
}

}  // namespace quillory::shell::gtk
