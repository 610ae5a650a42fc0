// Objects the layer hands to the client's handlers: requests, download items,
// menus, menu parameters, and callbacks that carry the client's answer back
// to the engine. Created on the UI thread; callbacks may be answered from any
// thread, once; a callback dropped unanswered answers "cancel".
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "cef_engine/engine.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_download_handler.h"
#include "include/cef_request.h"
#include "include/cef_request_handler.h"

namespace cef_impl {

// An empty method becomes GET, and each request gets a new id from one shared counter. read_only
// decides from the start whether the setters work.
CefRefPtr<CefRequest> NewRequest(const std::wstring& url, const std::wstring& method, cef_resource_type_t type,
                                 cef_transition_type_t transition, const CefRequest::HeaderMap& headers,
                                 bool read_only);
// Ends the handler's chance to change a request.
void FreezeRequest(CefRefPtr<CefRequest> request);

CefRefPtr<CefDownloadItem> NewDownloadItem(const cef_engine::DownloadState& state);

CefRefPtr<CefContextMenuParams> NewContextMenuParams(const cef_engine::ContextMenuState& state);

// Edits a copy of the engine's items, and items() hands the edited list back. The *At methods take
// positions; the others find their item by command id through GetIndexOf.
class MenuModelImpl : public CefMenuModel {
 public:
  explicit MenuModelImpl(const std::vector<cef_engine::MenuItem>& items) : items_(items) {}

  bool Clear() override;
  int GetCount() override { return static_cast<int>(items_.size()); }
  bool AddSeparator() override;
  bool AddItem(int command_id, const CefString& label) override;
  bool InsertItemAt(int index, int command_id, const CefString& label) override;
  bool Remove(int command_id) override;
  bool RemoveAt(int index) override;
  int GetIndexOf(int command_id) override;
  int GetCommandIdAt(int index) override;
  // An unknown id resolves to index -1, which gives an empty label.
  CefString GetLabel(int command_id) override { return GetLabelAt(GetIndexOf(command_id)); }
  CefString GetLabelAt(int index) override;
  MenuItemType GetTypeAt(int index) override;
  bool IsEnabled(int command_id) override;
  bool SetEnabled(int command_id, bool enabled) override;

  const std::vector<cef_engine::MenuItem>& items() const { return items_; }

 private:
  bool InRange(int index) const { return index >= 0 && index < static_cast<int>(items_.size()); }
  std::vector<cef_engine::MenuItem> items_;
  IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

// Answers at most once; the last reference answers `fallback` if nobody did.
template <typename... Args>
class OnceAnswer {
 public:
  // done_ receives the answer. fallback_ runs on Drop, or at destruction when nothing answered.
  OnceAnswer(std::function<void(Args...)> done, std::function<void()> fallback)
      : done_(std::move(done)), fallback_(std::move(fallback)) {}
  // No lock is taken here. answered_ stays false only if neither Answer nor Drop ran, and in that
  // case fallback_ runs.
  ~OnceAnswer() {
    if (!answered_ && fallback_) fallback_();
  }
  // The flag is set and done_ is moved out under the lock, then called outside it, so a slow or
  // reentrant done never holds lock_. Any later Answer or Drop does nothing.
  void Answer(Args... args) {
    std::function<void(Args...)> done;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (answered_) return;
      answered_ = true;
      done = std::move(done_);
    }
    if (done) done(args...);
  }
  // Setting answered_ here also stops the destructor from running the fallback a second time.
  void Drop() {
    std::function<void()> fallback;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (answered_) return;
      answered_ = true;
      fallback = std::move(fallback_);
    }
    if (fallback) fallback();
  }

 private:
  std::mutex lock_;
  bool answered_ = false;
  std::function<void(Args...)> done_;
  std::function<void()> fallback_;
};

class AuthCallbackImpl : public CefAuthCallback {
 public:
  // Continue reports true with the credentials. Cancel, and dropping the callback unanswered,
  // report false with empty strings.
  explicit AuthCallbackImpl(std::function<void(bool, const std::wstring&, const std::wstring&)> done)
      : answer_([done](bool ok, std::wstring u, std::wstring p) { done(ok, u, p); },
                [done] { done(false, L"", L""); }) {}
  void Continue(const CefString& username, const CefString& password) override {
    answer_.Answer(true, username.ToWString(), password.ToWString());
  }
  void Cancel() override { answer_.Drop(); }

 private:
  OnceAnswer<bool, std::wstring, std::wstring> answer_;
  IMPLEMENT_REFCOUNTING(AuthCallbackImpl);
};

class RequestCallbackImpl : public CefRequestCallback {
 public:
  // Continue(false) and Cancel both deliver false. Only the first call of either kind reaches
  // done.
  explicit RequestCallbackImpl(std::function<void(bool)> done)
      : answer_(done, [done] { done(false); }) {}
  void Continue(bool allow) override { answer_.Answer(allow); }
  void Cancel() override { answer_.Drop(); }

 private:
  OnceAnswer<bool> answer_;
  IMPLEMENT_REFCOUNTING(RequestCallbackImpl);
};

class BeforeDownloadCallbackImpl : public CefBeforeDownloadCallback {
 public:
  // Continue reports true with the path and the dialog flag. There is no Cancel, so false is
  // reported only when the last reference goes unanswered.
  explicit BeforeDownloadCallbackImpl(std::function<void(bool, const std::wstring&, bool)> done)
      : answer_([done](std::wstring path, bool dialog) { done(true, path, dialog); },
                [done] { done(false, L"", false); }) {}
  void Continue(const CefString& download_path, bool show_dialog) override {
    answer_.Answer(download_path.ToWString(), show_dialog);
  }

 private:
  OnceAnswer<std::wstring, bool> answer_;
  IMPLEMENT_REFCOUNTING(BeforeDownloadCallbackImpl);
};

class DownloadItemCallbackImpl : public CefDownloadItemCallback {
 public:
  // Not once-only: every Cancel, Pause or Resume call is forwarded to control_ as it comes.
  explicit DownloadItemCallbackImpl(std::function<void(cef_engine::DownloadControl)> control)
      : control_(std::move(control)) {}
  void Cancel() override { control_(cef_engine::DownloadControl::kCancel); }
  void Pause() override { control_(cef_engine::DownloadControl::kPause); }
  void Resume() override { control_(cef_engine::DownloadControl::kResume); }

 private:
  std::function<void(cef_engine::DownloadControl)> control_;
  IMPLEMENT_REFCOUNTING(DownloadItemCallbackImpl);
};

}  // namespace cef_impl
