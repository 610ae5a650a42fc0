// CDialogBuilder: builds a control tree from a layout (XML read with
// TinyXML) found in the skin, or from markup text that starts with "<".
// The "Window" element's attributes configure the paint manager (size,
// caption, sizebox, mininfo, roundcorner, shadow...), its "Font" and
// "Default" elements declare fonts and default attribute lists.
// UI thread; a builder is a short-lived local object; the tree it returns is
// owned by the caller (normally handed to CPaintManagerUI::AttachDialog).
#pragma once

#include "UIControl.h"

namespace DuiLib {

class UILIB_API CDialogBuilder {
 public:
  CDialogBuilder();
  ~CDialogBuilder();

  // xml: a skin file name ("MainFrame.xml") or markup text starting with "<".
  // type: unused (layouts come from the skin archive or folder); pass
  // (UINT)0 or nullptr.
  CControlUI* Create(STRINGorID xml, STRINGorID type = (UINT)0, IDialogBuilderCallback* pCallback = NULL,
                     CPaintManagerUI* pManager = NULL, CControlUI* pParent = NULL);
  // Builds again from the layout loaded by the last Create.
  CControlUI* Create(IDialogBuilderCallback* pCallback = NULL, CPaintManagerUI* pManager = NULL,
                     CControlUI* pParent = NULL);

  // Why the last Create returned NULL.
  void GetLastErrorMessage(LPTSTR pstrMessage, SIZE_T cchMax) const;
  LPCTSTR GetLastErrorMessage() const { return m_sError; }

  // A control of a kit tag ("Button", "VerticalLayout"...), or NULL.
  static CControlUI* CreateKitControl(LPCTSTR pstrClass);

 private:
  struct Impl;
  Impl* m_pImpl;
  CDuiString m_sError;
};

}  // namespace DuiLib
