// The browser process's objects for one browser: the browser with its host
// side, its frames, its window and its render process. UI thread; the
// framework keeps each browser from creation to OnBeforeClose.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "src/renderer_connection.h"

namespace cef_impl {

class BrowserImpl;

// The frame that gives a render process the trusted origins.
std::string TrustedOriginsFrame();

class FrameImpl : public CefFrame {
 public:
  FrameImpl(BrowserImpl* browser, int64 id, int64 parent_id, const std::wstring& name)
      : browser_(browser), id_(id), parent_id_(parent_id), name_(name) {}

  bool IsValid() override { return browser_ != nullptr; }
  bool IsMain() override { return parent_id_ == 0; }
  bool IsFocused() override;
  CefString GetName() override { return name_; }
  int64 GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override;
  CefString GetURL() override { return url_; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  void LoadURL(const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
  void Copy() override;
  void Paste() override;
  void SelectAll() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }

  int64 parent_id() const { return parent_id_; }
  const std::wstring& url() const { return url_; }
  void set_url(const std::wstring& url) { url_ = url; }
  void Invalidate() { browser_ = nullptr; }

 private:
  BrowserImpl* browser_;  // null once the frame is gone; the browser outlives valid frames
  int64 id_;
  int64 parent_id_;
  std::wstring name_;
  std::wstring url_;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  enum class State { kAlive, kCloseAsked, kClosing, kClosed };

  BrowserImpl(int id, CefRefPtr<CefClient> client, CefRefPtr<CefRequestContext> context,
              const CefBrowserSettings& settings, int opener_id);

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool CanGoBack() override { return can_go_back_; }
  void GoBack() override;
  bool CanGoForward() override { return can_go_forward_; }
  void GoForward() override;
  bool IsLoading() override { return is_loading_; }
  void Reload() override;
  void ReloadIgnoreCache() override;
  void StopLoad() override;
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
  bool IsPopup() override { return opener_id_ != 0; }
  bool HasDocument() override;
  CefRefPtr<CefFrame> GetMainFrame() override { return Frame(main_frame_id_); }
  CefRefPtr<CefFrame> GetFocusedFrame() override;
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override { return Frame(identifier); }
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
  size_t GetFrameCount() override { return frames_.size(); }
  void GetFrameIdentifiers(std::vector<int64>& identifiers) override;
  void GetFrameNames(std::vector<CefString>& names) override;
  bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  bool TryCloseBrowser() override;
  void SetFocus(bool focus) override;
  cef_window_handle_t GetWindowHandle() override { return window_; }
  cef_window_handle_t GetOpenerWindowHandle() override;
  CefRefPtr<CefClient> GetClient() override { return client_; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return context_; }
  void StartDownload(const CefString& url) override;
  void NotifyMoveOrResizeStarted() override;
  void WasResized() override;

  // Layer side.
  CefRefPtr<FrameImpl> Frame(int64 id);
  CefRefPtr<FrameImpl> AddFrame(int64 id, int64 parent_id, const std::wstring& name);
  void RemoveFrame(int64 id);
  int64 main_frame_id() const { return main_frame_id_; }
  void set_main_frame_id(int64 id) { main_frame_id_ = id; }
  void set_focused_frame(int64 id) { focused_frame_id_ = id; }
  int64 focused_frame_id() const { return focused_frame_id_; }
  void SetLoadingState(bool loading, bool back, bool forward);
  void set_window(HWND window) { window_ = window; }
  const CefBrowserSettings& settings() const { return settings_; }
  int opener_id() const { return opener_id_; }
  State state() const { return state_; }
  bool alive() const { return state_ == State::kAlive || state_ == State::kCloseAsked; }

  // The page answered a close without force.
  void OnCloseAnswer(bool proceed);
  // The browser's window was destroyed: the browser ends.
  void OnWindowDestroyed();
  // Ends the browser now (OnBeforeClose). Safe to call twice.
  void FinishClose();

  // The render process: started when first needed.
  RendererConnection* EnsureRenderer();
  RendererConnection* renderer() const { return renderer_.get(); }
  int renderer_serial() const { return renderer_serial_; }
  void DropRenderer();
  // Sends a frame to the render process if one runs (mirrors of frame changes).
  void SendIfConnected(const std::string& frame);
  // Sends a frame, starting the render process when none runs.
  bool SendToRenderer(const std::string& frame);

  // Process messages from pages waiting for their frame's check (BrowserProcess).
  struct HeldMessage {
    int64 frame_id;
    CefRefPtr<CefProcessMessage> message;
  };
  std::vector<HeldMessage>& held_messages() { return held_messages_; }

 private:
  friend class FrameImpl;
  std::string AttachFrame();  // kBrowserAttach with the current frames

  int id_;
  CefRefPtr<CefClient> client_;
  CefRefPtr<CefRequestContext> context_;
  CefBrowserSettings settings_;
  int opener_id_;
  HWND window_ = nullptr;
  State state_ = State::kAlive;
  std::map<int64, CefRefPtr<FrameImpl>> frames_;
  int64 main_frame_id_ = 0;
  int64 focused_frame_id_ = 0;
  bool is_loading_ = false, can_go_back_ = false, can_go_forward_ = false;
  std::unique_ptr<RendererConnection> renderer_;
  int renderer_serial_ = 0;
  std::vector<HeldMessage> held_messages_;
  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

}  // namespace cef_impl
