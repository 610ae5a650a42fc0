/*
 * Implements the shared test helpers: choosing a skin archive from the module's embedded zip
 * resources, a timed message pump, and a window that records notifications and menu clicks instead
 * of acting on them. Tests call UseSkin before opening a TestWnd, because the window builds its
 * layout from whichever archive is current.
 */
#include "kit_test_support.h"

namespace kittest {

using namespace DuiLib;

bool UseSkin(int id) {
  // The instance handle and resource type are process-wide, so they are set only on the first
  // call; later calls only switch the archive.
  static bool init = false;
  if (!init) {
    CPaintManagerUI::SetInstance(::GetModuleHandleW(NULL));
    CPaintManagerUI::SetResourceType(UILIB_ZIPRESOURCE);
    init = true;
  }
  return CPaintManagerUI::SetResourceZip(::GetModuleHandleW(NULL), MAKEINTRESOURCEW(id)) &&
         CPaintManagerUI::HasResourceZip();
}

void Pump(DWORD ms) {
  // A predicate that never holds makes PumpUntil run for the full ms and return false.
  PumpUntil([] { return false; }, ms);
}

bool TestWnd::Open(DWORD style, DWORD exStyle) {
  return Create(NULL, L"kit test", style, exStyle, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT) != NULL;
}

void TestWnd::Destroy() {
  if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

void TestWnd::Click(CControlUI* c) {
  const RECT& rc = c->GetPos();
  // Centre of the control in client coordinates; a control at 10,8,50,48 is hit at 30,28. The move
  // comes before press and release, as a real pointer's would.
  LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  ::SendMessageW(m_hWnd, WM_MOUSEMOVE, 0, at);
  ::SendMessageW(m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageW(m_hWnd, WM_LBUTTONUP, 0, at);
}

int TestWnd::Count(const wchar_t* type) const {
  int n = 0;
  // The comparison yields 0 or 1, so this counts the notes whose type equals type.
  for (const Note& note : notes) n += note.type == type;
  return n;
}

CControlUI* TestWnd::CreateControl(LPCTSTR cls) {
  // The viewer's picture control, as a plain control.
  if (wcscmp(cls, L"PictureLayout") == 0) return new CControlUI();
  return nullptr;
}

void TestWnd::Notify(TNotifyUI& msg) {
  // A notification without a sender is recorded with an empty sender name.
  notes.push_back({msg.sType.str(), msg.pSender ? msg.pSender->GetName().str() : std::wstring()});
  WindowImplBase::Notify(msg);
}

LRESULT TestWnd::HandleCustomMessage(UINT msg, WPARAM w, LPARAM, BOOL& handled) {
  if (msg == WM_MENUCLICK) {
    // The item name is recorded and the message is marked handled here; every other custom message
    // is left unhandled.
    menuClicks.push_back(TakeMenuClickName(w)->str());
    handled = TRUE;
    return 0;
  }
  handled = FALSE;
  return 0;
}

}  // namespace kittest
