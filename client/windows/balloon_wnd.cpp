#include "windows/balloon_wnd.h"

#include <windowsx.h>

#include "app/owned_message.h"

using namespace DuiLib;

namespace {

constexpr int kHeight = 60;
constexpr int kConfirmHeight = 106;
constexpr DWORD kTitleColour = 0xFF0DA7DB;
constexpr DWORD kWarningTitleColour = 0xFFFF0000;

}  // namespace

CBalloonWnd::CBalloonWnd(HWND main_window, HWND browser_window)
    : main_window_(main_window), browser_window_(browser_window) {}

bool CBalloonWnd::CreateBalloon() {
  HWND window = Create(GetDesktopWindow(), L"", 0x86080000, 0x08000008, 0, 0, kWidth, kHeight);
  if (!window) return false;
  // Keep it topmost and out of the taskbar (tool window), but let a click
  // activate it.
  LONG ex = GetWindowLongW(window, GWL_EXSTYLE);
  SetWindowLongW(window, GWL_EXSTYLE, ex ^ 0x08000080);
  height_ = kHeight;
  return true;
}

void CBalloonWnd::OnCreate() {
  pm_.Init(m_hWnd);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(L"balloonwnd.xml", nullptr, nullptr, &pm_);
  if (!root) return;
  pm_.AttachDialog(root);
  pm_.AddNotifier(this);
  title_ = static_cast<CLabelUI*>(pm_.FindControl(L"lbl_title"));
  content_ = static_cast<CLabelUI*>(pm_.FindControl(L"lbl_content"));
  picture_ = static_cast<CButtonUI*>(pm_.FindControl(L"btnpic"));
  accept_ = static_cast<CButtonUI*>(pm_.FindControl(L"btnaccept"));
  refuse_ = static_cast<CButtonUI*>(pm_.FindControl(L"btnrefuse"));
  circle_ = static_cast<CButtonUI*>(pm_.FindControl(L"btncircle"));
  confirm_row_ = pm_.FindControl(L"horconfirm");
}

void CBalloonWnd::Fill(std::unique_ptr<BalloonRequest> request, const std::wstring& image_path) {
  request_ = std::move(request);
  const BalloonRequest& r = *request_;
  bool confirm = r.kind == kBalloonConfirm;
  SetPicture(image_path);
  if (title_) {
    title_->SetText(r.title.c_str());
    title_->SetTextColor(r.kind == kBalloonWarning ? kWarningTitleColour : kTitleColour);
  }
  if (content_) content_->SetText(r.content.c_str());
  if (confirm && accept_ && refuse_) {
    accept_->SetText(r.acceptText.c_str());
    refuse_->SetText(r.refuseText.c_str());
  }
  if (confirm_row_) confirm_row_->SetVisible(confirm);
  // The pool sizes and places the window in one move when it shows it.
  height_ = confirm ? kConfirmHeight : kHeight;
}

void CBalloonWnd::SetPicture(const std::wstring& image_path) {
  if (picture_) picture_->SetNormalImage(image_path.c_str());
}

void CBalloonWnd::SetBadge(int count, const std::wstring& text) {
  if (circle_) {
    if (count == 0) {
      circle_->SetVisible(false);
    } else {
      if (!circle_->IsVisible()) circle_->SetVisible(true);
      std::wstring digits = std::to_wstring(count).substr(0, 7);
      circle_->SetText(digits.c_str());
    }
  }
  if (!text.empty() && content_) content_->SetText(text.c_str());
}

void CBalloonWnd::Click(const std::wstring& control) {
  if (control == L"btnclose") {
    PostClick(kClickClose);
  } else if (control == L"btncircle" || control == L"btnpic" || control == L"lbl_title" ||
             control == L"lbl_content") {
    // A confirmation is answered only by its buttons.
    if (kind() != kBalloonConfirm) PostClick(kClickBody);
  } else if (control == L"btnaccept") {
    PostClick(kClickAccept);
  } else if (control == L"btnrefuse") {
    PostClick(kClickRefuse);
  }
}

void CBalloonWnd::PostClick(int code) {
  if (!request_) return;
  // The main window gets its own copy: this balloon may be reused for
  // another request before the click is handled.
  PostOwned(main_window_, UM_BALLOONCLICKED, std::make_unique<BalloonRequest>(*request_), code);
}

void CBalloonWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) Click(msg.pSender->GetName().str());
}

LRESULT CBalloonWnd::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_SETFOCUS:
      // The first time a balloon gets the focus it passes it on to the page.
      if (!focus_passed_) {
        focus_passed_ = true;
        if (browser_window_ && IsWindow(browser_window_)) ::SetFocus(browser_window_);
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      // Labels send no clicks of their own; the title and the content line
      // answer like the picture.
      POINT pt = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      CControlUI* hit = pm_.FindControl(pt);
      bool label = hit && (hit == title_ || hit == content_);
      if (message == WM_LBUTTONDOWN) {
        label_pressed_ = label ? hit : nullptr;
      } else if (label && hit == label_pressed_) {
        label_pressed_ = nullptr;
        Click(hit->GetName().str());
      }
      break;
    }
    default:
      break;
  }
  LRESULT result = 0;
  if (pm_.MessageHandler(message, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(message, wparam, lparam);
}

void CBalloonWnd::OnFinalMessage(HWND) {
  request_.reset();
  pm_.RemoveNotifier(this);
}
