#include "bridge/v8_handler.h"

#include <windows.h>

#include "app/log.h"
#include "app/paths.h"
#include "app/text.h"
#include "bridge/messages.h"
#include "include/cef_browser.h"
#include "services/client_info.h"
#include "services/saved_accounts.h"

struct applicationV8Handler::Call {
  const CefV8ValueList& args;
  CefRefPtr<CefV8Value>& retval;

  // A missing argument reads like undefined.
  CefRefPtr<CefV8Value> Arg(size_t i) const { return i < args.size() ? args[i] : nullptr; }
  // Stored callbacks keep exactly what the page passed, undefined included.
  CefRefPtr<CefV8Value> Value(size_t i) const {
    CefRefPtr<CefV8Value> value = Arg(i);
    return value ? value : CefV8Value::CreateUndefined();
  }
  CefString S(size_t i) const { return Text(Arg(i)); }
  std::string U(size_t i) const { return S(i).ToString(); }  // UTF-8
  int I(size_t i) const { return Int(Arg(i)); }
  bool B(size_t i) const {
    CefRefPtr<CefV8Value> v = Arg(i);
    return v && v->IsBool() && v->GetBoolValue();
  }

  static CefString Text(const CefRefPtr<CefV8Value>& v) { return v && v->IsString() ? v->GetStringValue() : CefString(); }
  static int Int(const CefRefPtr<CefV8Value>& v) { return v && v->IsInt() ? v->GetIntValue() : 0; }
};

namespace {

using Callback = applicationV8Handler::Callback;

CefRefPtr<CefProcessMessage> Message(const char* name, size_t size) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  if (size) message->GetArgumentList()->SetSize(size);
  return message;
}

// Sends to the browser process through the browser of the calling page.
bool Send(CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  CefRefPtr<CefBrowser> browser = context ? context->GetBrowser() : nullptr;
  return browser && browser->SendProcessMessage(PID_BROWSER, message);
}

bool SendEmpty(const char* name) {
  Send(Message(name, 0));
  return true;
}

Callback Current(CefRefPtr<CefV8Value> value) { return Callback{CefV8Context::GetCurrentContext(), value}; }

// The texts of an array argument joined with "," (saved-account key lists).
std::string JoinTexts(const CefRefPtr<CefV8Value>& array) {
  std::string joined;
  if (!array || !array->IsArray()) return joined;
  int length = array->GetArrayLength();
  for (int i = 0; i < length; ++i) {
    if (i) joined += ',';
    CefRefPtr<CefV8Value> item = array->GetValue(i);
    if (item && item->IsString()) joined += item->GetStringValue().ToString();
  }
  return joined;
}

// A property of an object argument; null when the argument is no object.
CefRefPtr<CefV8Value> Property(const CefRefPtr<CefV8Value>& object, const char* key) {
  if (!object || !object->IsObject()) return nullptr;
  return object->GetValue(key);
}

}  // namespace

applicationV8Handler::applicationV8Handler() = default;

const std::map<std::wstring, applicationV8Handler::Function>& applicationV8Handler::Functions() {
  static const std::map<std::wstring, Function> functions = {
      {L"notify", &applicationV8Handler::Notify},
      {L"warning", &applicationV8Handler::Warning},
      {L"confirm", &applicationV8Handler::Confirm},
      {L"closeById", &applicationV8Handler::CloseById},
      {L"closeByType", &applicationV8Handler::CloseByType},
      {L"closeAll", &applicationV8Handler::CloseAll},
      {L"exit", &applicationV8Handler::Exit},
      {L"settooltip", &applicationV8Handler::SetTooltip},
      {L"saveAccount", &applicationV8Handler::SaveAccount},
      {L"getAccountList", &applicationV8Handler::GetAccountList},
      {L"getAccountInfo", &applicationV8Handler::GetAccountInfo},
      {L"delAccount", &applicationV8Handler::DelAccount},
      {L"setMsghint", &applicationV8Handler::SetMsgHint},
      {L"playsound", &applicationV8Handler::PlaySound},
      {L"hasCacheVideo", &applicationV8Handler::HasCacheVideo},
      {L"downloadVideo", &applicationV8Handler::DownloadVideo},
      {L"stopDownloadVideo", &applicationV8Handler::StopDownloadVideo},
      {L"playSoundMsg", &applicationV8Handler::PlaySoundMsg},
      {L"stopPlaySoundMsg", &applicationV8Handler::StopPlaySoundMsg},
      {L"setLeavetime", &applicationV8Handler::SetLeaveTime},
      {L"openMainwnd", &applicationV8Handler::OpenMainWnd},
      {L"screenShot", &applicationV8Handler::ScreenShot},
      {L"setCustomsound", &applicationV8Handler::SetCustomSound},
      {L"reLoad", &applicationV8Handler::Reload},
      {L"detectNetwork", &applicationV8Handler::DetectNetwork},
      {L"setShortcutkey", &applicationV8Handler::SetShortcutKey},
      {L"writeLog", &applicationV8Handler::WriteLog},
      {L"requestLog", &applicationV8Handler::RequestLog},
      {L"setStaffState", &applicationV8Handler::SetStaffState},
      {L"onFocus", &applicationV8Handler::OnFocus},
      {L"isClientMinimized", &applicationV8Handler::IsClientMinimized},
      {L"setOpenLinkPolicy", &applicationV8Handler::SetOpenLinkPolicy},
      {L"openPageInCef", &applicationV8Handler::OpenPageInCef},
      {L"staffLoginLan", &applicationV8Handler::StaffLoginLan},
      {L"getClientI18nLanList", &applicationV8Handler::GetClientI18nLanList},
      {L"startDetectNetwork", &applicationV8Handler::StartDetectNetwork},
      {L"stopDetectNetwork", &applicationV8Handler::StopDetectNetwork},
      {L"registShortcutKey", &applicationV8Handler::RegistShortcutKey},
      {L"closeLeavetimeMonitor", &applicationV8Handler::CloseLeaveTimeMonitor},
      {L"getClientBaseInfo", &applicationV8Handler::GetClientBaseInfo},
      {L"openServiceChat", &applicationV8Handler::OpenServiceChat},
      {L"setTopMost", &applicationV8Handler::SetTopMost},
      {L"setPageTitle", &applicationV8Handler::SetPageTitle},
      {L"closeWindow", &applicationV8Handler::CloseWindow},
      {L"servicescreenShot", &applicationV8Handler::ServiceScreenShot},
      {L"chatStatus", &applicationV8Handler::ChatStatus},
      {L"newMsg", &applicationV8Handler::NewMsg},
      {L"serviceExit", &applicationV8Handler::ServiceExit},
      {L"serviceChatFocusStatus", &applicationV8Handler::ServiceChatFocusStatus},
      {L"chatStaffInfo", &applicationV8Handler::ChatStaffInfo},
      {L"newSysMsg", &applicationV8Handler::NewSysMsg},
      {L"viewImageAndVideo", &applicationV8Handler::ViewImageAndVideo},
      {L"setImageViewToolConfig", &applicationV8Handler::SetImageViewToolConfig},
  };
  return functions;
}

bool applicationV8Handler::Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                                   const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                   CefString& exception) {
  const auto& functions = Functions();
  auto it = functions.find(name.ToWString());
  if (it == functions.end()) return false;
  Call call{arguments, retval};
  try {
    return (this->*(it->second))(call);
  } catch (...) {
    // Whatever failed natively stays native: the page gets no result and
    // no script exception.
    retval = nullptr;
    CLog::OutPutInfo("errorjs: " + name.ToString());
    return false;
  }
}

// ---- Balloons ----

bool applicationV8Handler::ShowBalloon(Call& call, int kind) {
  static const char* const kKindNames[] = {"notify", "warning", "confirm"};
  const std::string kind_name = kKindNames[kind];
  const int id = next_id_;

  CefRefPtr<CefProcessMessage> message = Message(bridge::kSendNotify, bridge::kNotifyArgCount);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetString(bridge::kNotifyTitle, call.S(0));
  list->SetString(bridge::kNotifyContent, call.S(1));
  list->SetString(bridge::kNotifyPicture, call.S(2));
  list->SetInt(bridge::kNotifyKind, kind);
  list->SetInt(bridge::kNotifyId, id);
  list->SetString(bridge::kNotifyKindName, kind_name);
  list->SetString(bridge::kNotifyAcceptText, CefString());
  list->SetString(bridge::kNotifyRefuseText, CefString());
  list->SetInt(bridge::kNotifySound, call.I(3));
  list->SetInt(bridge::kNotifyBadge, kind == 0 ? call.I(4) : 0);

  // notify: a6, a7; warning: a5, a6; confirm: a5 and the callbacks inside
  // the two [text, callback] arrays a6 and a7.
  const size_t first_callback = kind == 0 ? 5 : 4;
  keyed_callbacks_[{kind_name, id}] = Current(call.Value(first_callback));
  if (kind != 2) {
    keyed_callbacks_[{kind_name + bridge::kCloseSuffix, id}] = Current(call.Value(first_callback + 1));
  } else {
    struct Button {
      size_t arg;
      int text_index;
      const char* callback_name;
    };
    for (const Button& button : {Button{5, bridge::kNotifyAcceptText, bridge::kConfirmAccept},
                                 Button{6, bridge::kNotifyRefuseText, bridge::kConfirmRefuse}}) {
      // Anything but an array gives an empty caption and no callback.
      CefRefPtr<CefV8Value> pair = call.Arg(button.arg);
      if (!pair || !pair->IsArray()) continue;
      list->SetString(button.text_index, Call::Text(pair->GetValue(0)));
      CefRefPtr<CefV8Value> callback = pair->GetValue(1);
      keyed_callbacks_[{button.callback_name, id}] = Current(callback ? callback : CefV8Value::CreateUndefined());
    }
  }

  Send(message);
  call.retval = CefV8Value::CreateInt(id);
  open_balloons_[id] = kind;
  ++next_id_;
  return true;
}

bool applicationV8Handler::Notify(Call& call) { return ShowBalloon(call, 0); }
bool applicationV8Handler::Warning(Call& call) { return ShowBalloon(call, 1); }
bool applicationV8Handler::Confirm(Call& call) { return ShowBalloon(call, 2); }

bool applicationV8Handler::CloseById(Call& call) {
  CefRefPtr<CefProcessMessage> message = Message(bridge::kCloseById, 1);
  message->GetArgumentList()->SetInt(0, call.I(0));
  Send(message);
  open_balloons_.erase(call.I(0));
  return true;
}

bool applicationV8Handler::CloseByType(Call& call) {
  const int kind = call.I(0);
  CefRefPtr<CefProcessMessage> message = Message(bridge::kCloseByType, 1);
  message->GetArgumentList()->SetInt(0, kind);
  Send(message);
  for (auto it = open_balloons_.begin(); it != open_balloons_.end();) {
    it = it->second == kind ? open_balloons_.erase(it) : std::next(it);
  }
  return true;
}

bool applicationV8Handler::CloseAll(Call&) {
  Send(Message(bridge::kCloseAll, 0));
  open_balloons_.clear();
  return true;
}

bool applicationV8Handler::SetMsgHint(Call& call) {
  CefRefPtr<CefProcessMessage> message = Message(bridge::kSetMsgHint, 3);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetInt(0, call.I(0));
  list->SetInt(1, call.I(1));
  list->SetString(2, call.S(2));
  Send(message);
  call.retval = CefV8Value::CreateBool(open_balloons_.count(call.I(0)) != 0);
  return true;
}

// ---- Messages with plain arguments ----

bool applicationV8Handler::Exit(Call&) { return SendEmpty(bridge::kProcessExit); }
bool applicationV8Handler::StopPlaySoundMsg(Call&) { return SendEmpty(bridge::kStopPlaySound); }
bool applicationV8Handler::Reload(Call&) { return SendEmpty(bridge::kReload); }
bool applicationV8Handler::DetectNetwork(Call&) { return SendEmpty(bridge::kDetectNetwork); }
bool applicationV8Handler::StartDetectNetwork(Call&) { return SendEmpty(bridge::kStartDetectNetwork); }
bool applicationV8Handler::StopDetectNetwork(Call&) { return SendEmpty(bridge::kStopDetectNetwork); }
bool applicationV8Handler::CloseLeaveTimeMonitor(Call&) { return SendEmpty(bridge::kCloseLeaveTimeMonitor); }
bool applicationV8Handler::CloseWindow(Call&) { return SendEmpty(bridge::kCloseWindow); }
bool applicationV8Handler::ServiceExit(Call&) { return SendEmpty(bridge::kServiceExit); }

namespace {

bool SendText(const char* name, const CefString& value) {
  CefRefPtr<CefProcessMessage> message = Message(name, 1);
  message->GetArgumentList()->SetString(0, value);
  Send(message);
  return true;
}

bool SendInt(const char* name, int value) {
  CefRefPtr<CefProcessMessage> message = Message(name, 1);
  message->GetArgumentList()->SetInt(0, value);
  Send(message);
  return true;
}

}  // namespace

bool applicationV8Handler::SetTooltip(Call& call) { return SendText(bridge::kSetTooltip, call.S(0)); }
bool applicationV8Handler::PlaySound(Call& call) { return SendInt(bridge::kPlaySound, call.I(0)); }
bool applicationV8Handler::SetShortcutKey(Call& call) { return SendText(bridge::kSetShortcutKey, call.S(0)); }
bool applicationV8Handler::SetStaffState(Call& call) { return SendInt(bridge::kSetStaffState, call.I(0)); }
bool applicationV8Handler::StaffLoginLan(Call& call) { return SendText(bridge::kStaffLoginLan, call.S(0)); }
bool applicationV8Handler::SetTopMost(Call& call) { return SendInt(bridge::kSetTopMost, call.I(0)); }
bool applicationV8Handler::SetPageTitle(Call& call) { return SendText(bridge::kSetPageTitle, call.S(0)); }
bool applicationV8Handler::ServiceScreenShot(Call& call) { return SendInt(bridge::kServiceScreenShot, call.I(0)); }
bool applicationV8Handler::ChatStatus(Call& call) { return SendText(bridge::kChatStatus, call.S(0)); }
bool applicationV8Handler::NewMsg(Call& call) { return SendText(bridge::kNewMsg, call.S(0)); }
bool applicationV8Handler::ChatStaffInfo(Call& call) { return SendText(bridge::kChatStaffInfo, call.S(0)); }
bool applicationV8Handler::NewSysMsg(Call& call) { return SendText(bridge::kNewSysMsg, call.S(0)); }

bool applicationV8Handler::ScreenShot(Call& call) {
  CefRefPtr<CefProcessMessage> message = Message(bridge::kScreenShot, 1);
  message->GetArgumentList()->SetBool(0, call.B(0));
  Send(message);
  return true;
}

bool applicationV8Handler::SetLeaveTime(Call& call) {
  // The entry keeps the page's type: int, text, or left null.
  CefRefPtr<CefProcessMessage> message = Message(bridge::kSetLeaveTime, 1);
  CefRefPtr<CefV8Value> seconds = call.Arg(0);
  if (seconds && seconds->IsInt()) {
    message->GetArgumentList()->SetInt(0, seconds->GetIntValue());
  } else if (seconds && seconds->IsString()) {
    message->GetArgumentList()->SetString(0, seconds->GetStringValue());
  }
  Send(message);
  return true;
}

bool applicationV8Handler::OpenMainWnd(Call&) {
  Send(Message(bridge::kOpenMainWnd, 0));
  CLog::OutPutInfo("---------------openMainWnd------------------");
  return true;
}

bool applicationV8Handler::SetCustomSound(Call& call) {
  CefRefPtr<CefProcessMessage> message = Message(bridge::kSetSoundInfo, 2);
  message->GetArgumentList()->SetString(0, call.S(0));
  message->GetArgumentList()->SetInt(1, call.I(1));
  Send(message);
  return true;
}

bool applicationV8Handler::RequestLog(Call& call) {
  std::wstring texts[bridge::kRequestLogArgCount];
  for (int i = 0; i < bridge::kRequestLogArgCount; ++i) {
    texts[i] = call.S(i).ToWString();
    if (i != bridge::kLogType && texts[i].empty()) return false;
  }
  if (texts[bridge::kLogType].empty()) texts[bridge::kLogType] = L"0";
  CefRefPtr<CefProcessMessage> message = Message(bridge::kRequestLog, bridge::kRequestLogArgCount);
  for (int i = 0; i < bridge::kRequestLogArgCount; ++i) message->GetArgumentList()->SetString(i, texts[i]);
  Send(message);
  return true;
}

bool applicationV8Handler::SetOpenLinkPolicy(Call& call) {
  CefRefPtr<CefProcessMessage> message = Message(bridge::kSetOpenLinkPolicy, 2);
  message->GetArgumentList()->SetInt(0, call.I(0));
  message->GetArgumentList()->SetString(1, call.S(1));
  Send(message);
  return true;
}

bool applicationV8Handler::OpenPageInCef(Call& call) {
  CefRefPtr<CefProcessMessage> message = Message(bridge::kOpenPageInCef, 3);
  message->GetArgumentList()->SetString(0, call.S(0));
  message->GetArgumentList()->SetInt(1, call.I(1));
  message->GetArgumentList()->SetString(2, call.S(2));
  Send(message);
  return true;
}

bool applicationV8Handler::ViewImageAndVideo(Call& call) {
  CefRefPtr<CefV8Value> items = call.Arg(0);
  const int count = items && items->IsArray() ? items->GetArrayLength() : 0;
  CefRefPtr<CefProcessMessage> message = Message(bridge::kViewImageAndVideo, 2 * count + 1);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  for (int i = 0; i < count; ++i) {
    // An item that is no object gives two empty texts.
    CefRefPtr<CefV8Value> item = items->GetValue(i);
    list->SetString(2 * i, Call::Text(Property(item, "url")));
    list->SetString(2 * i + 1, Call::Text(Property(item, "type")));
  }
  list->SetInt(2 * count, call.I(1));
  Send(message);
  return true;
}

bool applicationV8Handler::SetImageViewToolConfig(Call& call) {
  CefRefPtr<CefV8Value> config = call.Arg(0);
  const bool is_object = config && config->IsObject();
  CefRefPtr<CefProcessMessage> message = Message(bridge::kSetImageViewToolConfig, bridge::kImageViewToolConfigArgCount);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetString(0, is_object && config->HasValue("1") ? Call::Text(config->GetValue("1")) : CefString("0"));
  static const char* const kKeys[] = {"2", "3", "4", "5"};
  for (int i = 0; i < 4; ++i) list->SetString(i + 1, Call::Text(Property(config, kKeys[i])));
  Send(message);
  return true;
}

// ---- Calls that keep a callback ----

bool applicationV8Handler::DownloadVideo(Call& call) {
  std::string address = call.U(0);
  std::string key = bridge::DownloadKey(address);
  // A second call for the same address keeps the first call's record.
  video_downloads_.emplace(key, VideoDownload{address, key, Current(call.Value(1))});
  CefRefPtr<CefProcessMessage> message = Message(bridge::kDownloadVideo, 2);
  message->GetArgumentList()->SetString(0, call.S(0));
  message->GetArgumentList()->SetString(1, key);
  Send(message);
  return true;
}

bool applicationV8Handler::StopDownloadVideo(Call& call) {
  return SendText(bridge::kStopDownloadVideo, bridge::DownloadKey(call.U(0)));
}

bool applicationV8Handler::PlaySoundMsg(Call& call) {
  voice_callback_ = Current(call.Value(1));
  return SendText(bridge::kPlaySoundMsg, call.S(0));
}

bool applicationV8Handler::OnFocus(Call& call) {
  focus_callback_ = Current(call.Value(0));
  return SendEmpty(bridge::kOnFocusMsg);
}

bool applicationV8Handler::IsClientMinimized(Call& call) {
  minimised_callback_ = Current(call.Value(0));
  return SendEmpty(bridge::kClientMinSize);
}

bool applicationV8Handler::ServiceChatFocusStatus(Call& call) {
  service_focus_callback_ = Current(call.Value(0));
  return SendEmpty(bridge::kServiceMinSize);
}

bool applicationV8Handler::RegistShortcutKey(Call& call) {
  shortcut_callback_ = Current(call.Value(2));
  CefRefPtr<CefProcessMessage> message = Message(bridge::kRegistShortcutKey, 2);
  message->GetArgumentList()->SetString(0, call.S(0));
  message->GetArgumentList()->SetString(1, call.S(1));
  Send(message);
  return true;
}

bool applicationV8Handler::OpenServiceChat(Call& call) {
  service_chat_callback_ = Current(call.Value(1));
  return SendText(bridge::kOpenServiceChat, call.S(0));
}

// ---- Answered here ----

bool applicationV8Handler::WriteLog(Call& call) {
  CLog::OutPutInfo(CLog::OneLine(call.U(0)));
  return false;
}

bool applicationV8Handler::HasCacheVideo(Call& call) {
  std::wstring path = paths::ExeFolderSlash() + L"wchat\\video\\" + text::Utf8ToWide(bridge::DownloadKey(call.U(0))) + L".mp4";
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    call.retval = CefV8Value::CreateString(path);
  } else {
    call.retval = CefV8Value::CreateBool(false);
  }
  return true;
}

bool applicationV8Handler::SaveAccount(Call& call) {
  SavedAccounts().Save(call.U(0), call.U(1), call.U(2));
  return true;
}

bool applicationV8Handler::GetAccountInfo(Call& call) {
  std::optional<std::string> info = SavedAccounts().Info(call.U(0), JoinTexts(call.Arg(1)));
  if (info) call.retval = CefV8Value::CreateString(*info);
  return true;
}

bool applicationV8Handler::GetAccountList(Call& call) {
  std::optional<std::string> list = SavedAccounts().List(JoinTexts(call.Arg(0)));
  if (list) call.retval = CefV8Value::CreateString(*list);
  return true;
}

bool applicationV8Handler::DelAccount(Call& call) {
  SavedAccounts().Delete(call.U(0));
  return true;
}

bool applicationV8Handler::GetClientBaseInfo(Call& call) {
  call.retval = CefV8Value::CreateString(client_info::BaseInfoText());
  return true;
}

bool applicationV8Handler::GetClientI18nLanList(Call& call) {
  static const char* const kTags[] = {"zh", "en", "zh-tw", "ja"};
  CefRefPtr<CefV8Value> list = CefV8Value::CreateArray(4);
  for (int i = 0; i < 4; ++i) list->SetValue(i, CefV8Value::CreateString(kTags[i]));
  call.retval = list;
  return true;
}
