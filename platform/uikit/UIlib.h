// The UI kit: windows drawn from XML layouts kept in a skin archive.
// Include this one header; everything lives in namespace DuiLib.
//
// Start-up (once per process or module):
//   CPaintManagerUI::SetInstance(hInstance);
//   CPaintManagerUI::SetResourceType(UILIB_ZIPRESOURCE);
//   CPaintManagerUI::SetResourceZip(lockedResourceBytes, size);
// A window: derive from WindowImplBase, return the layout from GetSkinFile(),
// find controls in InitWindow() with m_PaintManager.FindControl(L"name"),
// and react in Notify() to msg.sType == L"click" from msg.pSender.
#pragma once

#include "UIBase.h"
#include "UIManager.h"
#include "UIControl.h"
#include "UIContainer.h"
#include "UIControls.h"
#include "UIDlgBuilder.h"
#include "UIRender.h"
#include "UIShadow.h"
#include "UIMenu.h"
#include "WinImplBase.h"
