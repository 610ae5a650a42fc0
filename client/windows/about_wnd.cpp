/*
 * Shows the about dialog modally and fills its labels. RunModal records the open window in the
 * caller's pointer for the modal run, so a second call meanwhile does nothing. InitWindow looks up
 * the three labels before FillTexts uses them, and Notify closes the dialog on the close button.
 */
#include "windows/about_wnd.h"

#include <memory>

#include "app/language.h"
#include "app/paths.h"
#include "app/text.h"

using namespace DuiLib;

void CAboutWnd::RunModal(HWND parent, CAboutWnd*& open_window) {
  if (open_window) return;
  auto about = std::make_unique<CAboutWnd>();
  if (!about->Create(parent, L"talvo", 0x10CF0000, WS_EX_ACCEPTFILES, 0, 0, 440, 250)) return;
  // Set only after Create succeeds; on failure the pointer stays null and nothing is shown.
  open_window = about.get();
  about->CenterWindow();
  about->FillTexts();
  about->ShowModal();
  // Cleared once ShowModal returns, just before the unique_ptr destroys the object.
  open_window = nullptr;
}

UILIB_RESOURCETYPE CAboutWnd::GetResourceType() const { return UILIB_ZIPRESOURCE; }

void CAboutWnd::InitWindow() {
  title_ = Control(L"lbl_title");
  copyright_ = Control(L"lbl_copyright");
  version_ = Control(L"lbl_ver");
  // To the front: topmost for a moment, then an ordinary window again.
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE;
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, flags);
  Sleep(50);
  if (!SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, flags)) SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
}

void CAboutWnd::FillTexts() {
  if (title_) title_->SetText(language::Text("10023").c_str());
  if (copyright_) copyright_->SetText(language::Text("10022").c_str());
  if (version_) version_->SetText(text::LocalToWide(paths::FileVersion()).c_str());
}

void CAboutWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"btn_close") Close(1);
  WindowImplBase::Notify(msg);
}
