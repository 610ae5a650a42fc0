/*
 * Answers what Chromium, over DevTools, asks of a browser's page: paused network requests and
 * document responses, load errors, authentication, window.open, messages from the engine's page
 * script, JavaScript boxes and downloads. Each handler turns a DevTools event into a call on host_
 * and, where the client decides, answers Chromium from the client's callback, moved to the UI
 * thread with PostUiTask before engine state is touched. Such callbacks keep the browser id and
 * look the Target up again with Find, because the browser may have gone meanwhile. While a client
 * navigation of a frame is pending, its Page.navigate answer reports load errors and PageLoadError
 * stays silent. Downloads live in downloads_, keyed by guid, from their start until they complete,
 * fail or are cancelled.
 */
#include "chromium/browser/engine_internal.h"

#include <commdlg.h>
#include <imm.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "chromium/browser/clipboard_image.h"
#include "chromium/browser/engine_internal.h"
#include "chromium/browser/input_map.h"
#include "chromium/browser/page_script.h"
#include "bounded_json.h"
#include "chromium/engine_messages.h"
#include "chromium/net_errors.h"
#include "include/cef_request.h"

namespace chromium {

using namespace engine;

// ---- Requests ----

void ChromiumBrowserEngine::OnRequestPaused(Target* t, const JsonValue& p) {
  // A paused request is at its request stage, or at its response stage when a response status or
  // error reason is present.
  std::string request_id = Str(p, "requestId");
  const JsonValue* request = Member(p, "request");
  int64 frame = LayerFrame(t, Str(p, "frameId"));
  // A request without its request object, or from a frame with no layer id (LayerFrame gives 0),
  // goes on untouched.
  if (!request || !frame) {
    Send(t->session, "Fetch.continueRequest", Json().Str("requestId", request_id).Done());
    return;
  }
  // Response-stage pauses are the documents' responses and load errors.
  if (Member(p, "responseStatusCode") || Member(p, "responseErrorReason")) {
    OnDocumentResponse(t, p);
    return;
  }
  const std::string frame_id = Str(p, "frameId"), address = Str(*request, "url");
  // A new request of the frame drops the mark of an error reported earlier.
  t->failed.erase(frame_id);
  std::wstring url = FromChromiumUrl(Wide(address));
  CefRequest::HeaderMap original;
  // Only string-valued headers are copied; other values are dropped.
  if (const JsonValue* headers = Member(*request, "headers"); headers && headers->IsObject())
    for (auto h = headers->MemberBegin(); h != headers->MemberEnd(); ++h)
      if (h->value.IsString()) original.emplace(Wide(h->name.GetString()), Wide(h->value.GetString()));
  // This request only serves BeforeBrowse. A second one, with the same url, method and headers,
  // goes to BeforeResourceLoad, so what the client changes there can be told apart from the
  // original headers.
  CefRefPtr<CefRequest> check = CefRequest::Create();
  check->SetURL(url);
  check->SetMethod(Wide(Str(*request, "method")));
  check->SetHeaderMap(original);
  bool redirect = !Str(p, "redirectedRequestId").empty();
  int id = t->params.browser_id;
  // A true answer cancels the load: the request fails as Aborted and the frame gets ERR_ABORTED,
  // unless a client navigation of it is pending.
  if (host_->BeforeBrowse(id, frame, check, false, redirect)) {
    Send(t->session, "Fetch.failRequest", Json().Str("requestId", request_id).Str("errorReason", "Aborted").Done());
    PageLoadError(t, frame_id, "net::ERR_ABORTED", address);
    return;
  }
  CefRefPtr<CefRequest> load = CefRequest::Create();
  load->SetURL(url);
  load->SetMethod(Wide(Str(*request, "method")));
  load->SetHeaderMap(original);
  std::string session = t->session;
  // The client calls resume with its decision, possibly later and off the UI thread; it captures
  // values rather than t, and the posted task finds the Target again.
  auto resume = [this, id, session, request_id, load, original, frame_id, address](bool allow) {
    host_->PostUiTask([this, id, session, request_id, load, original, frame_id, address, allow] {
      // A refused request fails as BlockedByClient and its frame reports ERR_BLOCKED_BY_CLIENT.
      if (!allow) {
        Send(session, "Fetch.failRequest",
             Json().Str("requestId", request_id).Str("errorReason", "BlockedByClient").Done());
        if (Target* t = Find(id)) PageLoadError(t, frame_id, "net::ERR_BLOCKED_BY_CLIENT", address);
        return;
      }
      CefRequest::HeaderMap headers;
      load->GetHeaderMap(headers);
      // The array lists every header of the load request, original or added, because headers given
      // to Fetch.continueRequest override the request's own.
      std::string list = "[";
      bool added = false;
      Target* t = Find(id);
      for (auto& h : headers) {
        std::string name = Utf8(h.first.ToWString()), value = Utf8(h.second.ToWString());
        list += (list.size() > 1 ? "," : "") + Json().Str("name", name).Str("value", value).Done();
        bool known = false;
        for (auto range = original.equal_range(h.first); range.first != range.second; ++range.first)
          known |= range.first->second == h.second;
        // A header the client adds here goes on the page's every request to
        // the same origin, and to no other.
        std::string origin = cef_engine::OriginKey(address);
        // Storing only a differing value keeps added false when the client adds the same header on
        // each request; an address with no origin key stores nothing.
        if (!known && t && !origin.empty() && t->extra_headers[origin][name] != value) {
          t->extra_headers[origin][name] = value;
          added = true;
        }
      }
      list += "]";
      // SendHeaders is called only when extra_headers changed.
      if (added && t) SendHeaders(t);
      Send(session, "Fetch.continueRequest", Json().Str("requestId", request_id).Raw("headers", list).Done());
    });
  };
  // The client answers through resume; until then the request stays paused in Chromium.
  host_->BeforeResourceLoad(id, frame, load, resume);
}

// A document's response, or its load error.
void ChromiumBrowserEngine::OnDocumentResponse(Target* t, const JsonValue& p) {
  // The response stage: either an error reason or a status code.
  std::string frame = Str(p, "frameId");
  if (const JsonValue* reason = Member(p, "responseErrorReason"); reason && reason->IsString()) {
    const JsonValue* request = Member(p, "request");
    // FetchErrorText turns the Fetch reason into a net error text; PageLoadError drops it while
    // the client's own navigation of the frame is pending.
    PageLoadError(t, frame, FetchErrorText(reason->GetString()), request ? Str(*request, "url") : "");
  } else {
    // A response without a status code counts as 200.
    t->status[frame] = static_cast<int>(GetInt(p, "responseStatusCode", 200));
  }
  // Continued in both cases, so Chromium itself goes on with the response or the error.
  Send(t->session, "Fetch.continueRequest", Json().Str("requestId", Str(p, "requestId")).Done());
}

// A navigation the client asked for. Its answer names the error of a load
// that had no response (a page file that is not there...).
void ChromiumBrowserEngine::Navigate(Target* t, const std::string& frame, const std::wstring& url) {
  // The main frame is the one whose id is the target's, so frameId is sent for subframes only.
  std::string address = Utf8(ToChromiumUrl(url));
  Json params;
  params.Str("url", address);
  if (frame != t->target_id) params.Str("frameId", frame);
  t->failed.erase(frame);
  // Counted, not flagged: two pending navigations of a frame give 2, the first answer leaves 1 and
  // the frame stays marked until the second answer brings it to 0.
  ++t->navigating[frame];
  int id = t->params.browser_id;
  Send(t->session, "Page.navigate", params.Done(), [this, id, frame, address](const JsonValue* result,
                                                                                const std::string&) {
    Target* t = Find(id);
    if (!t) return;
    // The count drops for every answer, also one without a result.
    if (--t->navigating[frame] <= 0) t->navigating.erase(frame);
    // No result means no error is reported; an empty errorText means the navigation started fine.
    std::string error = result ? Str(*result, "errorText") : "";
    if (error.empty()) return;
    t->failed.insert(frame);
    ReportLoadError(t, frame, error, address);
  });
}

// Reports a load error known from a request or response, unless a client navigation of the frame
// is pending, whose answer reports instead.
void ChromiumBrowserEngine::PageLoadError(Target* t, const std::string& frame, const std::string& error_text,
                                          const std::string& url) {
  if (t->navigating.count(frame)) return;
  t->failed.insert(frame);
  ReportLoadError(t, frame, error_text, url);
}

// Frames with no layer id are skipped; NetErrorCode maps the error text such as "net::ERR_ABORTED"
// to the code given to the client.
void ChromiumBrowserEngine::ReportLoadError(Target* t, const std::string& frame, const std::string& error_text,
                                            const std::string& url) {
  int64 layer_id = LayerFrame(t, frame);
  if (!layer_id) return;
  host_->LoadFailed(t->params.browser_id, layer_id, static_cast<cef_errorcode_t>(NetErrorCode(error_text)),
                    Wide(error_text), FromChromiumUrl(Wide(url)));
}

void ChromiumBrowserEngine::OnAuthRequired(Target* t, const JsonValue& p) {
  std::string request_id = Str(p, "requestId");
  const JsonValue* challenge = Member(p, "authChallenge");
  if (!challenge) return;
  std::wstring host;
  int port = 0;
  SplitOrigin(Str(*challenge, "origin"), &host, &port);
  std::string session = t->session;
  // The answer callback keeps the DevTools client and the session the challenge came on, not the
  // Target, and answers through them whenever the client decides.
  DevToolsClient* client = &client_;
  host_->AuthRequired(
      t->params.browser_id, LayerFrame(t, Str(p, "frameId")), Str(*challenge, "source") == "Proxy", host, port,
      Wide(Str(*challenge, "realm")), Wide(Str(*challenge, "scheme")),
      [client, session, request_id](bool answered, const std::wstring& user, const std::wstring& password) {
        Json response;
        // A challenge the client did not answer is cancelled; credentials go only with
        // ProvideCredentials.
        response.Str("response", answered ? "ProvideCredentials" : "CancelAuth");
        if (answered) response.Str("username", Utf8(user)).Str("password", Utf8(password));
        client->Send(session, "Fetch.continueWithAuth",
                     Json().Str("requestId", request_id).Raw("authChallengeResponse", response.Done()).Done());
      });
}

// ---- Page requests: pop-ups, menus, dialogs ----

void ChromiumBrowserEngine::OnWindowOpen(Target* t, const JsonValue& p) {
  std::wstring url = FromChromiumUrl(Wide(Str(p, "url")));
  bool gesture = GetBool(p, "userGesture");
  int id = t->params.browser_id;
  int64 frame = t->params.main_frame_id;
  // A link opened with Ctrl or Shift or the middle button is "opened from a tab".
  if (GetTickCount64() - t->modified_click_time < 1000) {
    t->modified_click_time = 0;
    if (host_->OpenURLFromTab(id, frame, url, WOD_NEW_BACKGROUND_TAB, gesture)) return;
  }
  CefPopupFeatures features;
  const JsonValue* window_features = Member(p, "windowFeatures");
  // Any window features make a pop-up, none a foreground tab; the pop-up features passed stay at
  // their defaults.
  cef_window_open_disposition_t disposition =
      window_features && window_features->IsArray() && window_features->Size() > 0 ? WOD_NEW_POPUP
                                                                                   : WOD_NEW_FOREGROUND_TAB;
  host_->BeforePopup(id, frame, url, Wide(Str(p, "windowName")), disposition, gesture, features);
}

void ChromiumBrowserEngine::OnEngineBinding(Target* t, const JsonValue& p) {
  // The execution context names the frame; an unknown context, or a frame without a layer id,
  // falls back to the main frame.
  auto frame_it = t->context_frames.find(static_cast<int>(GetInt(p, "executionContextId")));
  int64 frame = frame_it == t->context_frames.end() ? t->params.main_frame_id : LayerFrame(t, frame_it->second);
  if (!frame) frame = t->params.main_frame_id;
  std::string payload = Str(p, "payload");
  rapidjson::Document message;
  // The payload is parsed with the page-message byte bound; a payload that fails or is no object
  // is ignored.
  if (!bounded_json::Parse(payload, bounded_json::kPageMessageBytes, &message) || !message.IsObject()) return;
  std::string kind = Str(message, "kind");
  int id = t->params.browser_id;
  if (kind == "menu") {
    ShowContextMenu(t, frame, message);
  } else if (kind == "cursor") {
    t->cursor = CursorFor(Str(message, "cursor"));
    POINT pt;
    GetCursorPos(&pt);
    // The cursor is stored always but shown now only when the mouse is over this browser's window.
    if (WindowFromPoint(pt) == t->params.window) SetCursor(t->cursor);
  } else if (kind == "caret") {
    OnCaret(t, message);
  } else if (kind == "copy") {
    SetClipboardText(t->params.window, Wide(Str(message, "text")));
  } else if (kind == "external") {
    std::wstring url = Wide(Str(message, "url"));
    // A pop-up request goes to BeforePopup as a gesture-opened foreground tab; otherwise
    // BeforeBrowse may cancel, and ProtocolExecution decides whether the shell opens the url.
    if (GetBool(message, "popup")) {
      CefPopupFeatures features;
      host_->BeforePopup(id, frame, url, L"", WOD_NEW_FOREGROUND_TAB, true, features);
      return;
    }
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    if (host_->BeforeBrowse(id, frame, request, true, false)) return;
    if (host_->ProtocolExecution(id, url))
      ShellExecuteW(t->params.window, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
}

void ChromiumBrowserEngine::ShowContextMenu(Target* t, int64 frame, const JsonValue& m) {
  cef_engine::ContextMenuState state;
  // The page gives CSS pixels; times scale gives client pixels, so x 100 at scale 1.5 is 150.
  state.x = static_cast<int>(GetNumber(m, "x") * t->scale);
  state.y = static_cast<int>(GetNumber(m, "y") * t->scale);
  state.link_url = state.unfiltered_link_url = Wide(Str(m, "link"));
  state.source_url = Wide(Str(m, "src"));
  state.selection_text = Wide(Str(m, "selection"));
  state.frame_url = Wide(Str(m, "frame"));
  state.title_text = Wide(Str(m, "title"));
  state.is_editable = GetBool(m, "editable");
  std::string media = Str(m, "media");
  state.media_type = media == "img" ? CM_MEDIATYPE_IMAGE
                     : media == "video" ? CM_MEDIATYPE_VIDEO
                     : media == "audio" ? CM_MEDIATYPE_AUDIO
                                        : CM_MEDIATYPE_NONE;
  state.has_image_contents = media == "img";
  // Every menu has the page flag; the others follow from the frame and what was clicked.
  int flags = CM_TYPEFLAG_PAGE;
  if (frame != t->params.main_frame_id) flags |= CM_TYPEFLAG_FRAME;
  if (!state.link_url.empty()) flags |= CM_TYPEFLAG_LINK;
  if (state.media_type != CM_MEDIATYPE_NONE) flags |= CM_TYPEFLAG_MEDIA;
  if (!state.selection_text.empty()) flags |= CM_TYPEFLAG_SELECTION;
  if (state.is_editable) flags |= CM_TYPEFLAG_EDITABLE;
  state.type_flags = flags;
  for (auto& f : t->frames)
    if (f.second == t->params.main_frame_id) state.page_url = state.frame_url;
  if (frame != t->params.main_frame_id) state.page_url = L"";

  // Chinese labels when the locale is empty or starts with "zh" in any case, English otherwise.
  bool chinese = config_.locale.empty() || _wcsnicmp(config_.locale.c_str(), L"zh", 2) == 0;
  auto item = [chinese](int id, const wchar_t* zh, const wchar_t* en) {
    cef_engine::MenuItem i;
    i.command_id = id;
    i.label = chinese ? zh : en;
    return i;
  };
  cef_engine::MenuItem separator;
  separator.type = MENUITEMTYPE_SEPARATOR;
  std::vector<cef_engine::MenuItem> defaults;
  // Editable fields get the editing commands, a selection gets Copy only, anything else gets
  // history and reload.
  if (state.is_editable) {
    defaults = {item(MENU_ID_UNDO, L"撤销", L"Undo"), item(MENU_ID_REDO, L"重做", L"Redo"), separator,
                item(MENU_ID_CUT, L"剪切", L"Cut"), item(MENU_ID_COPY, L"复制", L"Copy"),
                item(MENU_ID_PASTE, L"粘贴", L"Paste"), item(MENU_ID_DELETE, L"删除", L"Delete"), separator,
                item(MENU_ID_SELECT_ALL, L"全选", L"Select All")};
  } else if (!state.selection_text.empty()) {
    defaults = {item(MENU_ID_COPY, L"复制", L"Copy")};
  } else {
    defaults = {item(MENU_ID_BACK, L"后退", L"Back"), item(MENU_ID_FORWARD, L"前进", L"Forward"),
                item(MENU_ID_RELOAD, L"重新加载", L"Reload")};
    // Back and Forward are greyed when history has no entry that way.
    defaults[0].enabled = t->can_back;
    defaults[1].enabled = t->can_forward;
  }
  int id = t->params.browser_id;
  HWND window = t->params.window;
  // The client may change or replace the default items.
  std::vector<cef_engine::MenuItem> items = host_->ContextMenu(id, frame, state, defaults);
  bool any = false;
  for (auto& i : items) any |= i.type != MENUITEMTYPE_SEPARATOR;
  // A menu of separators only is not shown; the client is still told it was dismissed.
  if (!any) {
    host_->ContextMenuDismissed(id, frame);
    return;
  }
  HMENU menu = CreatePopupMenu();
  for (auto& i : items) {
    if (i.type == MENUITEMTYPE_SEPARATOR) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    else AppendMenuW(menu, MF_STRING | (i.enabled ? 0 : MF_GRAYED), i.command_id, i.label.c_str());
  }
  POINT at{state.x, state.y};
  ClientToScreen(window, &at);
  // The root window comes to the foreground before TrackPopupMenu, so the menu closes on a click
  // elsewhere.
  SetForegroundWindow(GetAncestor(window, GA_ROOT));
  // TPM_RETURNCMD returns the chosen command, 0 when none, instead of posting it. The menu's loop
  // runs messages, so the browser is looked up again afterwards.
  int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0,
                               window, nullptr);
  DestroyMenu(menu);
  if (command > 0 && Find(id)) {
    // The default action runs only when the client did not handle the command; Find passes the
    // Target as it is now.
    if (!host_->ContextMenuCommand(id, frame, state, command, 0)) RunDefaultMenuCommand(Find(id), frame, command, state);
  }
  if (Find(id)) host_->ContextMenuDismissed(id, frame);
}

// Runs a menu command the client left: history and loading through the browser calls, editing
// through execCommand in the clicked frame, pasting through PasteText. Unknown commands do
// nothing.
void ChromiumBrowserEngine::RunDefaultMenuCommand(Target* t, int64 frame, int command,
                                                  const cef_engine::ContextMenuState& state) {
  if (!t) return;
  switch (command) {
    case MENU_ID_BACK: GoBack(t->params.browser_id); break;
    case MENU_ID_FORWARD: GoForward(t->params.browser_id); break;
    case MENU_ID_RELOAD: Reload(t->params.browser_id, false); break;
    case MENU_ID_RELOAD_NOCACHE: Reload(t->params.browser_id, true); break;
    case MENU_ID_STOPLOAD: StopLoad(t->params.browser_id); break;
    case MENU_ID_UNDO: Evaluate(t, frame, "document.execCommand('undo')", true); break;
    case MENU_ID_REDO: Evaluate(t, frame, "document.execCommand('redo')", true); break;
    case MENU_ID_CUT: Evaluate(t, frame, "document.execCommand('cut')", true); break;
    case MENU_ID_COPY: Evaluate(t, frame, "document.execCommand('copy')", true); break;
    case MENU_ID_PASTE: PasteText(t); break;
    case MENU_ID_DELETE: Evaluate(t, frame, "document.execCommand('delete')", true); break;
    case MENU_ID_SELECT_ALL: Evaluate(t, frame, "document.execCommand('selectAll')", true); break;
    default: break;
  }
}

// Clipboard text is inserted as typed text; without text a PNG image is pasted by script into the
// main frame; with neither nothing happens.
void ChromiumBrowserEngine::PasteText(Target* t) {
  std::wstring text = ClipboardText(t->params.window);
  if (!text.empty()) {
    Send(t->session, "Input.insertText", Json().Str("text", Utf8(text)).Done());
  } else if (std::string png = ClipboardPng(t->params.window); !png.empty()) {
    Evaluate(t, t->params.main_frame_id, ImagePasteScript(png), true);
  }
}

void ChromiumBrowserEngine::OnDialog(Target* t, const std::string& session, const JsonValue& p) {
  std::string type = Str(p, "type");
  if (t->dialog_open) {
    // One box at a time per browser: what its pages ask for meanwhile (from
    // other frames, or while the box's own loop runs) is cancelled unseen.
    Send(session, "Page.handleJavaScriptDialog", Json().Bool("accept", false).Done());
    return;
  }
  std::wstring message = Wide(Str(p, "message"));
  HWND owner = GetAncestor(t->params.window, GA_ROOT);
  int id = t->params.browser_id;
  // Marked before the box, because MessageBoxW runs a message loop in which more dialog events
  // arrive.
  t->dialog_open = true;
  bool accept = true;
  if (type == "alert") {
    // An alert is always accepted; a type other than alert, confirm or prompt is accepted without
    // a box.
    MessageBoxW(owner, message.c_str(), L"Talvo", MB_OK | MB_ICONINFORMATION);
  } else if (type == "confirm" || type == "prompt") {
    accept = MessageBoxW(owner, message.c_str(), L"Talvo", MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
  }
  // The box ran a message loop: the browser may have gone meanwhile.
  t = Find(id);
  if (!t) return;
  t->dialog_open = false;
  Json answer;
  answer.Bool("accept", accept);
  // A prompt answers with its default text, since the box has no input field.
  if (type == "prompt") answer.Str("promptText", Str(p, "defaultPrompt"));
  Send(session, "Page.handleJavaScriptDialog", answer.Done());
}

// ---- Downloads ----

void ChromiumBrowserEngine::OnDownloadWillBegin(const JsonValue& p) {
  // The owner is the last open target, in targets_ order, holding the frame; without one, the
  // first target, open or not, takes the download.
  std::string frame = Str(p, "frameId");
  Target* owner = nullptr;
  for (auto& t : targets_)
    if (!t.second->closed && t.second->frames.count(frame)) owner = t.second.get();
  if (!owner && !targets_.empty()) owner = targets_.begin()->second.get();
  if (!owner) return;
  auto d = std::make_unique<Download>();
  // Ids count from 1 and are never reused within a run.
  d->id = ++next_download_id_;
  d->browser_id = owner->params.browser_id;
  d->guid = Str(p, "guid");
  auto storage = storages_.find(owner->params.storage_id);
  if (storage != storages_.end()) d->context_id = storage->second->context_id;
  d->state.id = d->id;
  d->state.url = d->state.original_url = Wide(Str(p, "url"));
  d->state.suggested_name = Wide(Str(p, "suggestedFilename"));
  // Copies taken before d moves into the map, as the callbacks and DownloadStarting use them
  // after.
  std::string guid = d->guid;
  cef_engine::DownloadState state = d->state;
  int browser_id = d->browser_id;
  downloads_[guid] = std::move(d);
  host_->DownloadStarting(browser_id, state, [this, guid](bool proceed, const std::wstring& path, bool show_dialog) {
    host_->PostUiTask([this, guid, proceed, path, show_dialog] {
      auto it = downloads_.find(guid);
      if (it == downloads_.end()) return;
      Download* d = it->second.get();
      d->answered = true;
      d->proceed = proceed;
      // An empty path from the client means the suggested name.
      std::wstring target = path.empty() ? d->state.suggested_name : path;
      if (proceed && show_dialog) {
        wchar_t file[MAX_PATH] = {};
        // The proposal is cut to fit the buffer with its terminator, and characters a file name
        // may not hold become '_': "a/b:c.zip" becomes "a_b_c.zip". The backslash stays, so a full
        // path remains one.
        std::wstring proposal = target.substr(0, MAX_PATH - 1);
        for (wchar_t& c : proposal)
          if (wcschr(L"/:*?\"<>|", c)) c = L'_';
        wcsncpy(file, proposal.c_str(), MAX_PATH - 1);
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        Target* t = Find(d->browser_id);
        ofn.hwndOwner = t ? GetAncestor(t->params.window, GA_ROOT) : nullptr;
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
        // The dialog library is loaded on first use, not with the program.
        using SaveDialog = BOOL(WINAPI*)(OPENFILENAMEW*);
        // comdlg32 failing to load, or the dialog being cancelled, leaves proceed false and the
        // download is cancelled below.
        HMODULE dialogs = LoadLibraryW(L"comdlg32.dll");
        auto save_dialog = dialogs ? reinterpret_cast<SaveDialog>(
                                         reinterpret_cast<void*>(GetProcAddress(dialogs, "GetSaveFileNameW")))
                                   : nullptr;
        d->proceed = save_dialog && save_dialog(&ofn) != 0;
        target = file;
      }
      d->path = target;
      // Not proceeding: Chromium cancels it, the client sees it cancelled, and the record is
      // dropped, so later events for the guid are ignored.
      if (!d->proceed) {
        Send("", "Browser.cancelDownload", Json().Str("guid", guid).Str("browserContextId", d->context_id).Done());
        d->state.in_progress = false;
        d->state.canceled = true;
        host_->DownloadUpdated(d->browser_id, d->state, [](cef_engine::DownloadControl) {});
        downloads_.erase(guid);
        return;
      }
      d->state.full_path = d->path;
      // Chromium finished before the client answered: OnDownloadProgress only marked it then, so a
      // completed event with the byte counts recorded then is replayed now.
      if (d->finished_early) {
        rapidjson::Document doc;
        doc.Parse(("{\"guid\":" + JsonString(guid) + ",\"state\":\"completed\",\"receivedBytes\":" +
                   std::to_string(d->state.received_bytes) + ",\"totalBytes\":" +
                   std::to_string(d->state.total_bytes) + "}").c_str());
        OnDownloadProgress(doc);
      }
    });
  });
}

void ChromiumBrowserEngine::OnDownloadProgress(const JsonValue& p) {
  std::string guid = Str(p, "guid");
  auto it = downloads_.find(guid);
  if (it == downloads_.end()) return;
  Download* d = it->second.get();
  std::string state = Str(p, "state");
  d->state.received_bytes = GetInt(p, "receivedBytes");
  // A missing total is -1, unknown size.
  d->state.total_bytes = GetInt(p, "totalBytes", -1);
  // Before the client's answer the path is unknown, so progress is only recorded.
  if (!d->answered) {
    if (state == "completed") d->finished_early = true;
    return;
  }
  if (state == "completed") {
    // Chromium saved the file under its guid; it goes where the client asked.
    std::wstring saved = downloads_windows_ + L"\\" + Wide(guid);
    bool moved = MoveFileExW(saved.c_str(), d->path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    if (!moved) LogWarning("chromium: download not moved to " + Utf8(d->path) + ": error " + std::to_string(GetLastError()));
    d->state.in_progress = false;
    d->state.complete = moved;
    d->state.canceled = !moved;
  } else if (state == "canceled") {
    d->state.in_progress = false;
    d->state.canceled = true;
  }
  std::string context = d->context_id;
  // The client's control callback can only cancel; other controls are ignored.
  host_->DownloadUpdated(d->browser_id, d->state, [this, guid, context](cef_engine::DownloadControl control) {
    if (control != cef_engine::DownloadControl::kCancel) return;
    client_.Send("", "Browser.cancelDownload", Json().Str("guid", guid).Str("browserContextId", context).Done());
  });
  // Completed or cancelled downloads leave the map; events still in progress keep it.
  if (!d->state.in_progress) downloads_.erase(guid);
}

}  // namespace chromium
