// The render-process receiver: results and events that the browser process
// reports to a page reach the callbacks that applicationV8Handler keeps.
#include "bridge/messages.h"
#include "bridge/v8_handler.h"

// Takes the callback by value: the page may replace the stored one while it
// runs, and the running function must stay alive.
void applicationV8Handler::CallCallback(Callback callback, const CefV8ValueList& arguments) {
  if (!callback.stored() || !callback.value->IsFunction()) return;
  if (!callback.context->Enter()) return;  // the page is gone
  // A script exception ends the callback; the page's own handlers see it.
  callback.value->ExecuteFunction(nullptr, arguments);
  callback.context->Exit();
}

void applicationV8Handler::CallPageFunction(CefRefPtr<CefV8Context> context, const char* name,
                                            const CefV8ValueList& arguments) {
  if (!context || !context->Enter()) return;
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  CefRefPtr<CefV8Value> function = global ? global->GetValue(name) : nullptr;
  if (function && function->IsFunction()) function->ExecuteFunctionWithContext(context, global, arguments);
  context->Exit();
}

void applicationV8Handler::AnswerInt(const Callback& callback, int value) {
  if (!callback.stored() || !callback.context->Enter()) return;
  CefV8ValueList arguments{CefV8Value::CreateInt(value)};
  callback.context->Exit();
  CallCallback(callback, arguments);
}

bool applicationV8Handler::OnBrowserMessage(CefRefPtr<CefProcessMessage> message) {
  const std::string name = message->GetName().ToString();
  CefRefPtr<CefListValue> args = message->GetArgumentList();

  if (name == bridge::kInvokeScript) return true;

  if (name == bridge::kRespondInfo) {
    auto it = keyed_callbacks_.find({args->GetString(0).ToString(), args->GetInt(1)});
    // The entry stays: a balloon's body and close button can both answer.
    if (it != keyed_callbacks_.end()) CallCallback(it->second, {});
    return true;
  }
  if (name == bridge::kSoundMsg) {
    CallCallback(voice_callback_, {});
    return true;
  }
  if (name == bridge::kVideoMsg) {
    auto it = video_downloads_.find(args->GetString(1).ToString());
    if (it == video_downloads_.end()) return true;
    // Forget the record before the page runs: the callback may start the
    // same download again.
    VideoDownload download = std::move(it->second);
    video_downloads_.erase(it);
    const CefString path = args->GetString(0);
    if (!download.callback.stored() || !download.callback.context->Enter()) return true;
    CefV8ValueList arguments{CefV8Value::CreateString(path)};
    download.callback.context->Exit();
    CallCallback(download.callback, arguments);
    return true;
  }
  if (name == bridge::kFocusMsg) {
    AnswerInt(focus_callback_, args->GetInt(0));
    return true;
  }
  if (name == bridge::kClientMinSize) {
    AnswerInt(minimised_callback_, args->GetInt(0));
    return true;
  }
  if (name == bridge::kServiceClientMinSize) {
    AnswerInt(service_focus_callback_, args->GetInt(0));
    return true;
  }
  if (name == bridge::kRegistShortcutKeyResult) {
    if (!shortcut_callback_.stored()) return true;
    const int result = args->GetInt(0);
    // Copies: the page functions may register again and replace the callback.
    Callback callback = shortcut_callback_;
    if (!callback.context->Enter()) return true;
    CefV8ValueList arguments{CefV8Value::CreateInt(result)};
    CallPageFunction(callback.context, bridge::kRegistShortcutKeyResult, arguments);
    CallCallback(callback, arguments);
    callback.context->Exit();
    return true;
  }
  if (name == bridge::kOpenServiceChatRet) {
    if (!service_chat_callback_.stored()) return true;
    Callback callback = service_chat_callback_;
    CallPageFunction(callback.context, bridge::kOpenServiceChatRet, {});
    CallCallback(callback, {});
    return true;
  }
  return false;
}
