// The bridge dispatcher: every bridge message from a page of this client's
// browser becomes a window message to the host window, a job, a settings
// change, the viewer launch, or an immediate answer to the page.
#include "browser/dispatcher.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <unordered_map>

#include "app/config.h"
#include "app/ini.h"
#include "app/language.h"
#include "app/log.h"
#include "app/owned_message.h"
#include "app/paths.h"
#include "app/script_text.h"
#include "app/text.h"
#include "bridge/messages.h"
#include "browser/browser_client.h"
#include "browser/trusted_pages.h"
#include "mainwnd/main_messages.h"
#include "services/log_upload.h"
#include "services/video_download.h"
#include "services/voice.h"
#include "windows/page_messages.h"

namespace dispatch {

namespace {

std::wstring TalvoNewViewerFolder() { return paths::LocalData() + L"\\TalvoNew\\pictra"; }
std::wstring ProgramViewerFolder() { return paths::ExeFolderSlash() + L"pictra"; }

std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 2];
  DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, buffer, nullptr);
  return n && n < MAX_PATH * 2 ? std::wstring(buffer, n) : path;
}

}  // namespace

std::wstring ViewerFolder() {
  std::wstring talvo_new = TalvoNewViewerFolder();
  return paths::FolderExists(talvo_new) ? talvo_new : ProgramViewerFolder();
}

bool EndRunningLauncher() {
  const std::wstring ours[] = {FullPath(TalvoNewViewerFolder() + L"\\Ondrel.exe"),
                               FullPath(ProgramViewerFolder() + L"\\Ondrel.exe")};
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  bool ended = false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok && !ended; ok = Process32NextW(snapshot, &entry)) {
    if (wcscmp(entry.szExeFile, L"Ondrel.exe") != 0) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
    if (!process) continue;
    wchar_t image[MAX_PATH * 2];
    DWORD size = MAX_PATH * 2;
    if (QueryFullProcessImageNameW(process, 0, image, &size)) {
      std::wstring path = FullPath(std::wstring(image, size));
      for (const std::wstring& own : ours) {
        if (_wcsicmp(path.c_str(), own.c_str()) == 0) {
          ended = TerminateProcess(process, 0) != FALSE;
          break;
        }
      }
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return ended;
}

}  // namespace dispatch

// One bridge message being dispatched.
class BridgeDispatcher {
 public:
  struct Message {
    CBrowserClient& client;
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefListValue> args;

    HWND host() const { return client.host_; }
    std::wstring S(size_t i) const { return args->GetString(i).ToWString(); }
    std::string U(size_t i) const { return args->GetString(i).ToString(); }
    int I(size_t i) const { return args->GetInt(i); }
    bool B(size_t i) const { return args->GetBool(i); }
  };
  using Handler = bool (*)(Message&);

  static bool Dispatch(CBrowserClient& client, CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message) {
    const auto& table = Table();
    auto it = table.find(message->GetName().ToString());
    if (it == table.end()) return false;
    Message m{client, browser, message->GetArgumentList()};
    return it->second(m);
  }

 private:
  static const std::unordered_map<std::string, Handler>& Table();

  // ---- Window messages ----

  template <UINT kMessage>
  static bool Post(Message& m) {
    PostMessageW(m.host(), kMessage, 0, 0);
    return true;
  }
  template <UINT kMessage>
  static bool Send(Message& m) {
    SendMessageW(m.host(), kMessage, 0, 0);
    return true;
  }
  // Integer argument 0 in wParam (posted) or lParam (sent).
  template <UINT kMessage>
  static bool PostIntW(Message& m) {
    PostMessageW(m.host(), kMessage, static_cast<WPARAM>(m.I(0)), 0);
    return true;
  }
  template <UINT kMessage>
  static bool SendIntL(Message& m) {
    SendMessageW(m.host(), kMessage, 0, static_cast<LPARAM>(m.I(0)));
    return true;
  }
  // Text argument 0 in a buffer of capacity characters, in lParam.
  template <UINT kMessage, size_t kCapacity>
  static bool SendText(Message& m) {
    SendOwned(m.host(), kMessage, 0, TextBuffer::Make(m.S(0), kCapacity));
    return true;
  }

  static bool ShowBalloon(Message& m) {
    auto request = std::make_unique<BalloonRequest>();
    request->title = m.S(bridge::kNotifyTitle);
    request->content = m.S(bridge::kNotifyContent);
    request->picture = m.S(bridge::kNotifyPicture);
    request->kind = m.I(bridge::kNotifyKind);
    request->id = m.I(bridge::kNotifyId);
    request->kindName = m.S(bridge::kNotifyKindName);
    request->acceptText = m.S(bridge::kNotifyAcceptText);
    request->refuseText = m.S(bridge::kNotifyRefuseText);
    request->sound = m.I(bridge::kNotifySound);
    request->badge = m.I(bridge::kNotifyBadge);
    PostOwned(m.host(), UM_SHOWBALLOON, std::move(request));
    return true;
  }

  static bool SetTooltip(Message& m) {
    SendOwned(m.host(), UM_SETTOOLTIP, 0, TextBuffer::Make(dispatch::CutTooltip(m.S(0)), kTooltipCapacity));
    return false;  // as the framework has always been told for tooltips
  }

  static bool SetMsgHint(Message& m) {
    auto request = std::make_unique<BalloonRequest>();
    request->id = m.I(0);
    request->badge = m.I(1);
    request->content = m.S(2);
    SendOwned(m.host(), UM_SETBALLOONHINT, std::move(request));
    return true;
  }

  static bool SetLeaveTime(Message& m) {
    int seconds = 300;
    if (m.args->GetType(0) == VTYPE_INT) {
      seconds = m.I(0);
    } else if (m.args->GetType(0) == VTYPE_STRING) {
      seconds = _wtoi(m.S(0).c_str());
    }
    SendMessageW(m.host(), UM_SETLEAVETIME, static_cast<WPARAM>(seconds), 0);
    return true;
  }

  static bool ScreenShot(Message& m) {
    SendMessageW(m.host(), UM_SCREENSHOT, m.B(0) ? 1 : 0, 0);
    return true;
  }

  static bool SetSoundInfo(Message& m) {
    auto request = std::make_unique<SoundInfoRequest>();
    request->address = m.S(0);
    request->number = m.I(1);
    SendOwned(m.host(), UM_SETSOUNDINFO, std::move(request));
    return true;
  }

  static bool SetShortcutKey(Message& m) {
    std::optional<dispatch::ShortcutSetting> setting = dispatch::ParseShortcutSetting(m.S(0));
    if (!setting) return false;
    UINT message = 0;
    if (setting->name == L"gotoChatPanel") {
      message = UM_SETOPENCLIENTKEY;
    } else if (setting->name == L"screenshot") {
      message = UM_SETSCREENSHOTKEY;
    } else {
      return false;
    }
    SendMessageW(m.host(), message, static_cast<WPARAM>(setting->keys.modifiers),
                 static_cast<LPARAM>(setting->keys.key));
    return true;
  }

  static bool StaffLoginLan(Message& m) {
    std::string code = language::CodeForTag(m.U(0));
    language::WriteChoice(code);
    language::LanguageTable::Instance().SetLanguage(code);
    SendMessageW(m.host(), UM_LANGUAGECHANGED, 0, 0);
    return true;
  }

  static bool OpenPageInCef(Message& m) {
    auto request = std::make_unique<PageWindowRequest>();
    request->address = m.S(0);
    request->needToolbar = m.I(1);
    request->winConfig = m.U(2);
    trusted_pages::Trust(request->address);
    SendOwned(m.host(), UM_OPENPAGEWINDOW, std::move(request));
    return true;
  }

  static bool RegistShortcutKey(Message& m) {
    auto request = std::make_unique<ShortcutRequest>();
    request->name = m.U(0);
    request->keyText = m.S(1);
    if (request->keyText != L"-1") {
      dispatch::KeyCombo keys = dispatch::ParseKeyList(request->keyText);
      request->modifiers = keys.modifiers;
      request->key = keys.key;
    }
    SendOwned(m.host(), UM_REGISTERSHORTCUT, std::move(request));
    return true;
  }

  static bool OpenServiceChat(Message& m) {
    std::wstring address = m.S(0);
    if (address.size() >= kServiceChatAddressCapacity) {
      // A cut address would open another page than the one asked for.
      CLog::OutPutInfo("service chat: address too long, not opened");
      return false;
    }
    trusted_pages::Trust(address);
    SendOwned(m.host(), UM_OPENSERVICEWND, 0, TextBuffer::Make(std::move(address), kServiceChatAddressCapacity));
    return true;
  }

  static bool ChatStaffInfo(Message& m) {
    SendOwned(m.host(), UM_CHATSTAFFINFO, 0, NarrowTextBuffer::Make(m.U(0), kStaffInfoCapacity));
    return true;
  }

  // ---- Jobs ----

  // Jobs answer on their own threads, through the latest client's browser.
  static void SendToLatestPage(const char* name, const std::vector<std::wstring>& texts) {
    CefRefPtr<CBrowserClient> latest = CBrowserClient::Latest();
    if (!latest) return;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetSize(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) args->SetString(i, texts[i]);
    latest->SendToPage(message);
  }

  static bool PlaySoundMsg(Message& m) {
    voice::JobOptions options;
    options.notice = [] { SendToLatestPage(bridge::kSoundMsg, {}); };
    voice::Play(m.U(0), std::move(options));
    return true;
  }
  static bool StopPlaySound(Message&) {
    voice::Stop();
    return true;
  }
  static bool DownloadVideo(Message& m) {
    video::StartDownload(m.U(0), m.U(1), [](const std::wstring& path, const std::string& key) {
      SendToLatestPage(bridge::kVideoMsg, {path, text::Utf8ToWide(key)});
    });
    return true;
  }
  static bool StopDownloadVideo(Message& m) {
    video::StopDownload(m.U(0));
    return true;
  }
  static bool RequestLog(Message& m) {
    log_upload::UploadRequest request;
    request.companyId = m.S(bridge::kLogCompanyId);
    request.staffId = m.S(bridge::kLogStaffId);
    request.token = m.S(bridge::kLogToken);
    request.type = m.S(bridge::kLogType);
    request.startDate = m.S(bridge::kLogStartDate);
    request.endDate = m.S(bridge::kLogEndDate);
    request.domain = m.S(bridge::kLogDomain);
    log_upload::Start(request);  // one job at a time; the window goes on meanwhile
    return true;
  }

  // ---- Handled here ----

  static bool Reload(Message& m) {
    CBrowserClient& client = m.client;
    CefRefPtr<CefFrame> frame = m.browser->GetFrame(client.failed_frame_id_);
    if (!frame) return true;
    // The failed address comes from outside: it enters only as a literal.
    frame->ExecuteJavaScript("talvo.pageActive(" + script::Literal(client.failed_address_) + ")", "", 0);
    return true;
  }

  static bool AnswerInt(Message& m, const char* name, int value) {
    CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create(name);
    answer->GetArgumentList()->SetSize(1);
    answer->GetArgumentList()->SetInt(0, value);
    m.browser->SendProcessMessage(PID_RENDERER, answer);
    return true;
  }

  static bool OnFocusMsg(Message& m) {
    HWND active = GetActiveWindow();
    CefRefPtr<CefBrowserHost> host = m.browser->GetHost();
    HWND browser_window = host ? host->GetWindowHandle() : nullptr;
    const bool focused = active && (active == m.host() || active == browser_window);
    return AnswerInt(m, bridge::kFocusMsg, focused ? 1 : 0);
  }
  static bool ClientMinSize(Message& m) { return AnswerInt(m, bridge::kClientMinSize, m.client.minimised_); }
  static bool ServiceMinSize(Message& m) {
    return AnswerInt(m, bridge::kServiceClientMinSize, m.client.minimised_);
  }

  static bool SetOpenLinkPolicy(Message& m) {
    CBrowserClient& client = m.client;
    const int policy = m.I(0);
    client.open_link_mode_ = std::to_wstring(policy);
    config::Set(config::kOpenMode, client.open_link_mode_);
    if (policy != 2) return true;
    // The configuration is parsed as data, never run. A size it leaves out
    // stays as config.ini has it (the client's own starts at 0 x 0).
    dispatch::Size stored{_wtoi(config::Get(config::kLinkWidth).c_str()), _wtoi(config::Get(config::kLinkHeight).c_str())};
    std::optional<dispatch::Size> size =
        dispatch::LinkWindowSize(m.U(1), stored, {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    if (!size) return true;
    client.link_width_ = size->width;
    client.link_height_ = size->height;
    config::Set(config::kLinkWidth, std::to_wstring(size->width));
    config::Set(config::kLinkHeight, std::to_wstring(size->height));
    return true;
  }

  static bool ViewImageAndVideo(Message& m) {
    const int n = static_cast<int>(m.args->GetSize());
    std::vector<dispatch::ViewerItem> items;
    for (int i = 0; i <= n - 2; i += 2) items.push_back({m.S(i), m.S(i + 1)});
    dispatch::ViewerList list = dispatch::BuildViewerList(items, n > 0 ? m.I(n - 1) : 0);
    if (list.left_out) {
      CLog::OutPutInfo("viewer: " + std::to_string(list.left_out) + " item(s) the viewer cannot take left out");
    }
    dispatch::EndRunningLauncher();
    std::wstring program = dispatch::ViewerFolder() + L"\\Ondrel.exe";
    std::wstring command_line = dispatch::LauncherCommandLine(list);
    ShellExecuteW(m.host(), L"open", program.c_str(), command_line.c_str(), nullptr, SW_SHOW);
    return true;
  }

  static bool SetImageViewToolConfig(Message& m) {
    static const wchar_t* const kKeys[] = {L"showmode", L"tooltips", L"savename", L"titlename", L"candragandpaste"};
    std::wstring file = dispatch::ViewerFolder() + L"\\pictra.ini";
    for (int i = 0; i < bridge::kImageViewToolConfigArgCount; ++i) {
      // A line break would end the value and start keys or sections of its own.
      const std::wstring value = m.S(i);
      if (value.find_first_of(L"\r\n") != std::wstring::npos) {
        CLog::OutPutInfo("viewer settings: a value with a line break for " + text::WideToUtf8(kKeys[i]) + " refused");
        continue;
      }
      ini::Write(file, L"set", kKeys[i], value);
    }
    return true;
  }
};

const std::unordered_map<std::string, BridgeDispatcher::Handler>& BridgeDispatcher::Table() {
  static const std::unordered_map<std::string, Handler> table = {
      {bridge::kSendNotify, &ShowBalloon},
      {bridge::kProcessExit, &Post<UM_PROCESSEXIT>},
      {bridge::kCloseAll, &Post<UM_CLOSEALLBALLOONS>},
      {bridge::kCloseById, &PostIntW<UM_CLOSEBALLOONBYID>},
      {bridge::kCloseByType, &PostIntW<UM_CLOSEBALLOONBYTYPE>},
      {bridge::kPlaySound, &PostIntW<UM_PLAYSOUND>},
      {bridge::kSetTooltip, &SetTooltip},
      {bridge::kSetMsgHint, &SetMsgHint},
      {bridge::kSetLeaveTime, &SetLeaveTime},
      {bridge::kOpenMainWnd, &Send<UM_OPENMAINWND>},
      {bridge::kScreenShot, &ScreenShot},
      {bridge::kSetSoundInfo, &SetSoundInfo},
      {bridge::kSetShortcutKey, &SetShortcutKey},
      {bridge::kDetectNetwork, &Send<UM_DETECTNETWORK>},
      {bridge::kSetStaffState, &SendIntL<UM_SETSTAFFSTATE>},
      {bridge::kStaffLoginLan, &StaffLoginLan},
      {bridge::kOpenPageInCef, &OpenPageInCef},
      {bridge::kStartDetectNetwork, &Send<UM_STARTDETECTNETWORK>},
      {bridge::kStopDetectNetwork, &Send<UM_STOPDETECTNETWORK>},
      {bridge::kRegistShortcutKey, &RegistShortcutKey},
      {bridge::kCloseLeaveTimeMonitor, &Send<UM_CLOSELEAVETIMEMONITOR>},
      {bridge::kOpenServiceChat, &OpenServiceChat},
      {bridge::kSetPageTitle, &SendText<UM_SETPAGETITLE, kPageTitleCapacity>},
      {bridge::kCloseWindow, &Send<UM_CLOSEWINDOW>},
      {bridge::kServiceScreenShot, &SendIntL<UM_SERVICESCREENSHOT>},
      {bridge::kChatStatus, &SendText<UM_CHATSTATUS, kChatStatusCapacity>},
      {bridge::kNewMsg, &SendText<UM_NEWMSG, kNewMessageCapacity>},
      {bridge::kServiceExit, &Send<UM_SERVICEEXIT>},
      {bridge::kChatStaffInfo, &ChatStaffInfo},
      {bridge::kNewSysMsg, &SendText<UM_NEWSYSMSG, kNewMessageCapacity>},
      {bridge::kSetTopMost, &SendIntL<UM_SETTOPMOST>},
      {bridge::kPlaySoundMsg, &PlaySoundMsg},
      {bridge::kStopPlaySound, &StopPlaySound},
      {bridge::kDownloadVideo, &DownloadVideo},
      {bridge::kStopDownloadVideo, &StopDownloadVideo},
      {bridge::kRequestLog, &RequestLog},
      {bridge::kReload, &Reload},
      {bridge::kOnFocusMsg, &OnFocusMsg},
      {bridge::kClientMinSize, &ClientMinSize},
      {bridge::kServiceMinSize, &ServiceMinSize},
      {bridge::kSetOpenLinkPolicy, &SetOpenLinkPolicy},
      {bridge::kViewImageAndVideo, &ViewImageAndVideo},
      {bridge::kSetImageViewToolConfig, &SetImageViewToolConfig},
  };
  return table;
}

bool CBrowserClient::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                              CefRefPtr<CefProcessMessage> message) {
  return BridgeDispatcher::Dispatch(*this, browser, message);
}
