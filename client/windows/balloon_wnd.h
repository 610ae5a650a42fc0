// CBalloonWnd: one notification balloon of the main frame's pool, a small
// topmost kit window built from "balloonwnd.xml" that shows a title, a line
// of content, a round avatar, a badge and, for confirmations, two buttons.
// UI thread. Created once by the pool (BalloonPool), which owns it and fills
// it for each request; a click is posted to the main window as
// UM_BALLOONCLICKED with a copy of the request it shows.
#pragma once

#include <memory>
#include <string>

#include "UIlib.h"
#include "windows/balloon_request.h"

class CBalloonWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
 public:
  // The built-in avatar names, shipped in the executable's "images\" folder.
  static constexpr const wchar_t* kIconList = L"pc.png,wechat.png,system.png,warning.png,mobile.png";
  static constexpr int kWidth = 270;

  CBalloonWnd(HWND main_window, HWND browser_window);

  // Creates the hidden window (desktop as parent, topmost tool window that
  // may be activated by a click).
  bool CreateBalloon();

  // Takes the request over (the previous one is released) and shows its
  // texts, kind and picture; its height becomes 60, or 106 for a
  // confirmation. Does not size, show or place the window.
  void Fill(std::unique_ptr<BalloonRequest> request, const std::wstring& image_path);
  // The red circle: hidden for 0, else the count (at most 7 characters);
  // a non-empty text replaces the content line.
  void SetBadge(int count, const std::wstring& text);
  void SetPicture(const std::wstring& image_path);

  const BalloonRequest* request() const { return request_.get(); }
  int kind() const { return request_ ? request_->kind : kBalloonNotify; }
  bool in_use() const { return in_use_; }
  void set_in_use(bool in_use) { in_use_ = in_use; }
  int top() const { return top_; }
  void set_top(int top) { top_ = top; }
  int height() const { return height_; }
  void set_height(int height) { height_ = height; }
  // The image cache name this balloon waits for ("" when none).
  const std::wstring& pending_image() const { return pending_image_; }
  void set_pending_image(std::wstring name) { pending_image_ = std::move(name); }

  DuiLib::CPaintManagerUI& paint_manager() { return pm_; }
  // Reacts as to a click on the named control (tests and the label clicks).
  void Click(const std::wstring& control);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"talvoballon"; }
  LPCTSTR GetSuperClassName() const override { return nullptr; }
  UINT GetClassStyle() const override { return 0; }
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnFinalMessage(HWND window) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  void OnCreate();
  void PostClick(int code);

  DuiLib::CLabelUI* title_ = nullptr;
  DuiLib::CLabelUI* content_ = nullptr;
  DuiLib::CButtonUI* picture_ = nullptr;
  DuiLib::CButtonUI* accept_ = nullptr;
  DuiLib::CButtonUI* refuse_ = nullptr;
  DuiLib::CButtonUI* circle_ = nullptr;
  DuiLib::CControlUI* confirm_row_ = nullptr;
  bool in_use_ = false;
  std::unique_ptr<BalloonRequest> request_;
  HWND main_window_;
  HWND browser_window_;
  int top_ = 0;
  int height_ = 0;
  bool focus_passed_ = false;
  DuiLib::CControlUI* label_pressed_ = nullptr;
  std::wstring pending_image_;
  DuiLib::CPaintManagerUI pm_;
};
