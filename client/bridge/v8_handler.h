// applicationV8Handler: the native side of every script function of a render
// process. Turns a page's call into a bridge message to the browser process,
// keeps the page's callbacks until the browser reports back (receiver.cpp),
// numbers the notification balloons, and answers a few calls at once
// (saved accounts, video cache, client information, languages, script log).
// One per render process, created by OnWebKitInitialized and held by the
// application object; used on the render thread only, so no locks.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "include/cef_process_message.h"
#include "include/cef_v8.h"

class applicationV8Handler : public CefV8Handler {
 public:
  applicationV8Handler();

  // A page called the native function name. Never raises a script
  // exception: failures are logged ("errorjs: " + name) and leave the
  // result unset.
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

  // The receiver: a bridge message from the browser process. True when the
  // name is one this process handles (receiver.cpp).
  bool OnBrowserMessage(CefRefPtr<CefProcessMessage> message);

  // A stored callback: the page's value and the context it was given in.
  struct Callback {
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefV8Value> value;
    bool stored() const { return context && value; }
  };
  struct VideoDownload {
    std::string address;
    std::string key;
    Callback callback;
  };

  // What the page left here (read by tests and the receiver).
  int next_id() const { return next_id_; }
  const std::map<int, int>& open_balloons() const { return open_balloons_; }
  const std::map<std::pair<std::string, int>, Callback>& keyed_callbacks() const { return keyed_callbacks_; }
  const std::map<std::string, VideoDownload>& video_downloads() const { return video_downloads_; }

 private:
  struct Call;  // one call's arguments and result
  using Function = bool (applicationV8Handler::*)(Call&);
  static const std::map<std::wstring, Function>& Functions();

  bool Notify(Call& call);
  bool Warning(Call& call);
  bool Confirm(Call& call);
  bool CloseById(Call& call);
  bool CloseByType(Call& call);
  bool CloseAll(Call& call);
  bool Exit(Call& call);
  bool SetTooltip(Call& call);
  bool SaveAccount(Call& call);
  bool GetAccountList(Call& call);
  bool GetAccountInfo(Call& call);
  bool DelAccount(Call& call);
  bool SetMsgHint(Call& call);
  bool PlaySound(Call& call);
  bool HasCacheVideo(Call& call);
  bool DownloadVideo(Call& call);
  bool StopDownloadVideo(Call& call);
  bool PlaySoundMsg(Call& call);
  bool StopPlaySoundMsg(Call& call);
  bool SetLeaveTime(Call& call);
  bool OpenMainWnd(Call& call);
  bool ScreenShot(Call& call);
  bool SetCustomSound(Call& call);
  bool Reload(Call& call);
  bool DetectNetwork(Call& call);
  bool SetShortcutKey(Call& call);
  bool WriteLog(Call& call);
  bool RequestLog(Call& call);
  bool SetStaffState(Call& call);
  bool OnFocus(Call& call);
  bool IsClientMinimized(Call& call);
  bool SetOpenLinkPolicy(Call& call);
  bool OpenPageInCef(Call& call);
  bool StaffLoginLan(Call& call);
  bool GetClientI18nLanList(Call& call);
  bool StartDetectNetwork(Call& call);
  bool StopDetectNetwork(Call& call);
  bool RegistShortcutKey(Call& call);
  bool CloseLeaveTimeMonitor(Call& call);
  bool GetClientBaseInfo(Call& call);
  bool OpenServiceChat(Call& call);
  bool SetTopMost(Call& call);
  bool SetPageTitle(Call& call);
  bool CloseWindow(Call& call);
  bool ServiceScreenShot(Call& call);
  bool ChatStatus(Call& call);
  bool NewMsg(Call& call);
  bool ServiceExit(Call& call);
  bool ServiceChatFocusStatus(Call& call);
  bool ChatStaffInfo(Call& call);
  bool NewSysMsg(Call& call);
  bool ViewImageAndVideo(Call& call);
  bool SetImageViewToolConfig(Call& call);

  bool ShowBalloon(Call& call, int kind);
  // The receiver's two ways of calling into a page.
  static void CallCallback(Callback callback, const CefV8ValueList& arguments);
  static void CallPageFunction(CefRefPtr<CefV8Context> context, const char* name, const CefV8ValueList& arguments);
  static void AnswerInt(const Callback& callback, int value);

  std::map<std::pair<std::string, int>, Callback> keyed_callbacks_;  // never shrinks
  int next_id_ = 0;
  std::map<int, int> open_balloons_;  // id -> kind
  Callback voice_callback_;
  std::map<std::string, VideoDownload> video_downloads_;
  Callback focus_callback_;
  Callback minimised_callback_;
  Callback service_focus_callback_;
  Callback shortcut_callback_;
  Callback service_chat_callback_;

  IMPLEMENT_REFCOUNTING(applicationV8Handler);
};
