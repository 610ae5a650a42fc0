#include "windows/toast_wnd.h"

using namespace DuiLib;

CToastWnd::~CToastWnd() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

UILIB_RESOURCETYPE CToastWnd::GetResourceType() const { return UILIB_ZIPRESOURCE; }

HWND CToastWnd::CreateToast() {
  HWND window = Create(nullptr, L"toast", 0, WS_EX_TOPMOST);
  if (!window) return nullptr;
  // A tool window: no taskbar button.
  SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) ^ WS_EX_TOOLWINDOW);
  CenterWindow();
  return window;
}

void CToastWnd::InitWindow() { content_ = m_PaintManager.FindControl(L"content"); }

bool CToastWnd::Show(const std::wstring& text) {
  if (!ready_ || !m_hWnd) return false;
  ShowWindow(true, false);
  if (content_) content_->SetText(text.c_str());
  ::SetTimer(m_hWnd, kShownTimer, kShownDelay, nullptr);
  ready_ = false;
  return true;
}

std::wstring CToastWnd::text() const { return content_ ? content_->GetText().str() : std::wstring(); }

void CToastWnd::ReleaseWhenHidden(std::unique_ptr<CToastWnd> toast) {
  if (!toast) return;
  if (toast->ready_ || !toast->m_hWnd || !IsWindow(toast->m_hWnd)) return;  // deleted here
  toast->release_when_hidden_ = true;
  toast.release();  // deletes itself in its final message
}

LRESULT CToastWnd::HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  handled = FALSE;
  if (message != WM_TIMER) return 0;
  if (wparam == kShownTimer) {
    handled = TRUE;
    // The text stays up for the rest of its time on a timer of its own:
    // waiting here would stop every window of the thread meanwhile.
    KillTimer(m_hWnd, kShownTimer);
    ::SetTimer(m_hWnd, kHideTimer, kHideDelay, nullptr);
  } else if (wparam == kHideTimer) {
    handled = TRUE;
    KillTimer(m_hWnd, kHideTimer);
    ShowWindow(false);
    ready_ = true;
    if (release_when_hidden_) DestroyWindow(m_hWnd);
  }
  return 0;
}

void CToastWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  m_hWnd = nullptr;
  if (release_when_hidden_) delete this;
}
