/*
 * Shows the update wizard for one kind: Run creates it without owner, centres it and runs it
 * modally, and the result of Close becomes Run's answer. InitWindow picks the page and raises the
 * window; the first paint's window-init notification makes ShowRelease fetch the release file
 * again and fill the version line and the notes. The button clicks close the window with 1 or 0,
 * and OnFinalMessage deletes the object, so nothing touches it after the window is gone.
 */
#include "update/update_wnd.h"

#include "app/language.h"
#include "app/text.h"
#include "update/release_file.h"
#include "update/update_check.h"

using namespace DuiLib;

namespace {

constexpr DWORD kWizardStyle = 0x10CF0000;  // visible overlapped window
constexpr int kNoteLineHeight = 25;

}  // namespace

UpdateWnd::UpdateWnd(std::wstring release_address, int kind)
    : release_address_(std::move(release_address)), kind_(kind) {}

UINT UpdateWnd::Run(const std::wstring& release_address, int kind) {
  auto* wizard = new UpdateWnd(release_address, kind);
  bool ended = false;
  // A failed Create can already run OnFinalMessage, which deletes the object; the flag tells Run
  // whether that happened.
  wizard->ended_ = &ended;
  if (!wizard->Create(nullptr, L"Talvo", kWizardStyle, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT)) {
    // A window that failed in its creation has ended and deleted the object.
    if (!ended) delete wizard;
    return 0;
  }
  // From here the window owns the object and Run only reads ShowModal's result.
  wizard->ended_ = nullptr;
  wizard->CenterWindow();
  return wizard->ShowModal();
}

void UpdateWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  if (ended_) *ended_ = true;
  delete this;
}

void UpdateWnd::InitWindow() {
  explain_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"lbl_explain"));
  list_ = static_cast<CListUI*>(m_PaintManager.FindControl(L"listview"));
  wizard_tab_ = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"wizardTab"));
  // Kind 1 shows page 0 without a list header, kind 2 page 1; any other kind leaves the skin's
  // selected page.
  if (kind_ == 1) {
    if (wizard_tab_) wizard_tab_->SelectItem(0);
    if (list_ && list_->GetHeader()) list_->GetHeader()->SetVisible(false);
  } else if (kind_ == 2) {
    if (wizard_tab_) wizard_tab_->SelectItem(1);
  }
  BringToFront();
}

void UpdateWnd::BringToFront() {
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE;
  // Topmost and, 50 ms later, not topmost again: the window rises above other programs without
  // staying above them; the second call is tried once more when it fails.
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, flags);
  Sleep(50);
  if (!SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, flags)) SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
}

void UpdateWnd::ShowRelease() {
  // A synchronous fetch on the UI thread, so the window waits up to the fetch's time limit; on
  // failure the label and the list stay empty.
  std::string body = update::FetchRelease(text::WideToUtf8(release_address_));
  if (body == update::kFetchError) return;
  std::optional<update::Release> release = update::ReadRelease(body);
  if (!release) return;
  newest_version_ = text::Utf8ToWide(release->version);
  if (explain_) explain_->SetText((newest_version_ + language::Text("10005")).c_str());
  if (!list_) return;
  for (const std::string& note : release->notes) {
    // Each note becomes a label the list owns, ignoring the mouse and at most 25 pixels high.
    auto* line = new CListLabelElementUI();
    line->SetText(text::Utf8ToWide(note).c_str());
    line->SetMouseEnabled(false);
    line->SetMaxHeight(kNoteLineHeight);
    list_->Add(line);
  }
}

void UpdateWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    ShowRelease();
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    // Both update buttons answer 1, cancel and next answer 0; every notification still goes on to
    // the base class.
    if (name == L"btn_update" || name == L"btn_update1") {
      Close(1);
    } else if (name == L"btn_cancel" || name == L"btn_next") {
      Close(0);
    }
  }
  WindowImplBase::Notify(msg);
}
