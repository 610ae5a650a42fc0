/*
 * Builds a control tree from XML layout markup. The first Create loads either inline markup (text
 * starting with '<') or a named skin entry into a TinyXML document. It records any parse error in
 * m_sError and then hands off to the second Create, which walks the parsed tree. A Window root
 * first gives its Font and Default entries and its own attributes to the paint manager, and then
 * its children are built. Any other root is wrapped under a temporary Window, so both cases share
 * ParseChildren. Each tag is offered to the callback first and then to the kit's factory table.
 */
#include "UIDlgBuilder.h"

#include <tinyxml.h>

#include <functional>
#include <map>
#include <string>

#include "UIContainer.h"
#include "UIControls.h"
#include "UIInternal.h"
#include "UIMenu.h"
#include "UIShadow.h"

namespace DuiLib {

// Holds the parsed document and the name used in error messages. loaded turns true only after a
// parse succeeds.
struct CDialogBuilder::Impl {
  TiXmlDocument doc;
  bool loaded = false;
  CDuiString source;
};

CDialogBuilder::CDialogBuilder() : m_pImpl(new Impl()) {}
CDialogBuilder::~CDialogBuilder() { delete m_pImpl; }

// Copies at most cchMax-1 characters and always terminates the buffer. A null buffer or a zero
// size leaves it untouched.
void CDialogBuilder::GetLastErrorMessage(LPTSTR pstrMessage, SIZE_T cchMax) const {
  if (pstrMessage == nullptr || cchMax == 0) return;
  wcsncpy(pstrMessage, m_sError, cchMax - 1);
  pstrMessage[cchMax - 1] = 0;
}

// Tag lookup ignores case: "VerticalLayout" is lowercased to "verticallayout" and finds its
// factory. An unknown tag returns nullptr, and the caller owns any control returned.
CControlUI* CDialogBuilder::CreateKitControl(LPCTSTR pstrClass) {
  using Factory = std::function<CControlUI*()>;
  // The function-local static builds the table once, on first use.
  static const std::map<std::wstring, Factory> kFactories = {
      {L"control", [] { return new CControlUI(); }},
      {L"container", [] { return new CContainerUI(); }},
      {L"verticallayout", [] { return new CVerticalLayoutUI(); }},
      {L"horizontallayout", [] { return new CHorizontalLayoutUI(); }},
      {L"tablayout", [] { return new CTabLayoutUI(); }},
      {L"label", [] { return new CLabelUI(); }},
      {L"text", [] { return new CTextUI(); }},
      {L"button", [] { return new CButtonUI(); }},
      {L"progress", [] { return new CProgressUI(); }},
      {L"slider", [] { return new CSliderUI(); }},
      {L"list", [] { return new CListUI(); }},
      {L"listheader", [] { return new CListHeaderUI(); }},
      {L"listlabelelement", [] { return new CListLabelElementUI(); }},
      {L"gifanim", [] { return new CGifAnimUI(); }},
      {L"menu", [] { return new CMenuUI(); }},
      {L"menuelement", [] { return new CMenuElementUI(); }},
  };
  auto it = kFactories.find(kit::ToLower(pstrClass));
  return it == kFactories.end() ? nullptr : it->second();
}

// The error, the loaded flag and the document are reset first, so a failed load can never leave
// the previous layout buildable.
CControlUI* CDialogBuilder::Create(STRINGorID xml, STRINGorID /*type*/, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
  m_sError.Empty();
  m_pImpl->loaded = false;
  m_pImpl->doc.Clear();
  if (IS_INTRESOURCE(xml.m_lpstr)) {
    m_sError = L"layouts are read from the skin by name, not by resource number";
    kit::Log(L"%ls", m_sError.GetData());
    return nullptr;
  }
  std::string bytes;
  // A leading '<' marks inline markup. It is converted to UTF-8 because the parser below is told
  // the input is UTF-8.
  if (xml.m_lpstr[0] == L'<') {
    bytes = kit::WideToUtf8(xml.m_lpstr);
    m_pImpl->source = L"(markup)";
  } else {
    m_pImpl->source = xml.m_lpstr;
    if (!CPaintManagerUI::ReadResourceFile(xml.m_lpstr, bytes)) {
      m_sError.Format(L"layout %ls not found in the skin", xml.m_lpstr);
      kit::Log(L"%ls", m_sError.GetData());
      return nullptr;
    }
  }
  // A UTF-8 byte order mark is allowed.
  size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  m_pImpl->doc.Parse(bytes.c_str() + start, nullptr, TIXML_ENCODING_UTF8);
  if (m_pImpl->doc.Error()) {
    // The message names the skin entry, or "(markup)" for inline text, along with TinyXML's row
    // and column.
    m_sError.Format(L"layout %ls: %ls (line %d, column %d)", m_pImpl->source.GetData(),
                    kit::Utf8ToWide(m_pImpl->doc.ErrorDesc() ? m_pImpl->doc.ErrorDesc() : "").c_str(),
                    m_pImpl->doc.ErrorRow(), m_pImpl->doc.ErrorCol());
    kit::Log(L"%ls", m_sError.GetData());
    return nullptr;
  }
  m_pImpl->loaded = true;
  return Create(pCallback, pManager, pParent);
}

namespace {

// Turns a null pointer into an empty string, so optional attributes can be converted directly.
std::wstring W(const char* s) { return s ? kit::Utf8ToWide(s) : std::wstring(); }

// Only "true" in any case, or "1", counts as set. A missing attribute or any other value is false.
bool AttrBool(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v != nullptr && (_stricmp(v, "true") == 0 || strcmp(v, "1") == 0);
}

// Each value is parsed into up to four integers, and slots not filled stay 0; n is the count
// ParseInts reports. Attribute names are matched case-sensitively, and unknown names are ignored.
void ApplyWindowAttributes(const TiXmlElement* window, CPaintManagerUI* pm) {
  for (const TiXmlAttribute* a = window->FirstAttribute(); a != nullptr; a = a->Next()) {
    std::string name = a->Name();
    std::wstring value = W(a->Value());
    long v[4] = {0, 0, 0, 0};
    int n = kit::ParseInts(value.c_str(), v, 4);
    // The initial size is applied only when exactly two numbers are given.
    if (name == "size" && n == 2) {
      pm->SetInitSize(v[0], v[1]);
    } else if (name == "sizebox") {
      RECT rc = {v[0], v[1], v[2], v[3]};
      pm->SetSizeBox(rc);
    } else if (name == "caption") {
      RECT rc = {v[0], v[1], v[2], v[3]};
      pm->SetCaptionRect(rc);
    } else if (name == "roundcorner") {
      // A single number, such as "6", gives SetRoundCorner(6, 6).
      pm->SetRoundCorner(v[0], n > 1 ? v[1] : v[0]);
    } else if (name == "mininfo") {
      pm->SetMinInfo(v[0], v[1]);
    } else if (name == "maxinfo") {
      pm->SetMaxInfo(v[0], v[1]);
    } else if (name == "showshadow") {
      pm->GetShadow()->ShowShadow(_wcsicmp(value.c_str(), L"true") == 0);
    } else if (name == "shadowimage") {
      pm->GetShadow()->SetImage(value.c_str());
    } else if (name == "shadowcorner") {
      pm->GetShadow()->SetShadowCorner(RECT{v[0], v[1], v[2], v[3]});
    } else if (name == "shadowsize") {
      pm->GetShadow()->SetSize(v[0]);
    } else if (name == "shadowdarkness") {
      pm->GetShadow()->SetDarkness(static_cast<unsigned>(v[0]));
    } else if (name == "shadowsharpness") {
      pm->GetShadow()->SetSharpness(static_cast<unsigned>(v[0]));
    } else if (name == "shadowposition") {
      pm->GetShadow()->SetPosition(v[0], v[1]);
    } else if (name == "shadowcolor") {
      // The parsed colour's bits 16–23, 8–15 and 0–7 become red, green and blue, and the top byte
      // is dropped. For example, 0xFF336699 gives RGB(0x33, 0x66, 0x99).
      DWORD c = CControlUI::ParseColor(value.c_str());
      pm->GetShadow()->SetColor(RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    } else if (name == "defaultfontcolor") {
      pm->SetDefaultFontColor(CControlUI::ParseColor(value.c_str()));
    } else if (name == "disabledfontcolor") {
      pm->SetDefaultDisabledColor(CControlUI::ParseColor(value.c_str()));
    } else if (name == "selectedcolor") {
      pm->SetDefaultSelectedBkColor(CControlUI::ParseColor(value.c_str()));
    } else if (name == "bktrans") {
      // Only "true" in any case enables this; "1" does not, unlike AttrBool.
      pm->SetBackgroundTransparent(_wcsicmp(value.c_str(), L"true") == 0);
    } else if (name == "opacity" || name == "alpha") {
      pm->SetTransparent(v[0]);
    }
  }
}

// Passed by reference through the recursion, so every level uses the same callback and manager.
struct BuildContext {
  IDialogBuilderCallback* callback;
  CPaintManagerUI* manager;
};

// Returns the first control built and kept at this level. Resource tags are skipped here because
// Create handles them. Asking the callback first lets the application supply its own class for any
// tag, kit tags included.
CControlUI* ParseChildren(const TiXmlElement* node, CControlUI* parent, BuildContext& ctx) {
  CControlUI* first = nullptr;
  for (const TiXmlElement* e = node->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    std::wstring tag = W(e->Value());
    std::wstring lower = kit::ToLower(tag);
    if (lower == L"font" || lower == L"default" || lower == L"image" || lower == L"include") continue;
    CControlUI* control = nullptr;
    if (ctx.callback != nullptr) control = ctx.callback->CreateControl(tag.c_str());
    if (control == nullptr) control = CDialogBuilder::CreateKitControl(tag.c_str());
    if (control == nullptr) {
      kit::Log(L"layout tag <%ls> is unknown; skipped", tag.c_str());
      continue;
    }
    if (ctx.manager != nullptr) {
      // The manager's defaults for this tag go first, so the element's own attributes are applied
      // after them.
      if (LPCTSTR defaults = ctx.manager->GetDefaultAttributeList(tag.c_str())) control->ApplyAttributeList(defaults);
    }
    for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
      control->SetAttribute(W(a->Name()).c_str(), W(a->Value()).c_str());
    }
    // Children are built before this control joins its parent, depth first. Children under a
    // control that is not a container are not built.
    if (e->FirstChildElement() != nullptr) {
      if (control->GetInterface(L"IContainer") != nullptr) ParseChildren(e, control, ctx);
      else kit::Log(L"layout tag <%ls> holds children but is no container", tag.c_str());
    }
    if (parent != nullptr) {
      auto* container = static_cast<IContainerUI*>(parent->GetInterface(L"IContainer"));
      // A control that cannot be added is deleted and never becomes the returned first control.
      if (container == nullptr || !container->Add(control)) {
        delete control;
        continue;
      }
    }
    // With a parent, every child is added and the first one is returned. Without a parent, only
    // the first survives.
    if (first == nullptr) first = control;
    else if (parent == nullptr) {
      // Only one root per layout; extra top-level elements are dropped.
      kit::Log(L"layout has more than one root element; <%ls> ignored", tag.c_str());
      delete control;
    }
  }
  return first;
}

}  // namespace

// Needs a successful load first. An error already set by the loader is kept instead of being
// overwritten.
CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
  if (!m_pImpl->loaded) {
    if (m_sError.IsEmpty()) m_sError = L"no layout loaded";
    return nullptr;
  }
  const TiXmlElement* root = m_pImpl->doc.RootElement();
  if (root == nullptr) {
    m_sError = L"layout has no root element";
    return nullptr;
  }
  // The Window root is matched ignoring case. Its resources are registered only when a manager is
  // given.
  if (_stricmp(root->Value(), "Window") == 0) {
    if (pManager != nullptr) {
      for (const TiXmlElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        if (_stricmp(e->Value(), "Font") == 0) {
          // QueryIntAttribute leaves the value unchanged when the attribute is missing. So a font
          // without an id is not registered by id but can still become the default, and size falls
          // back to 12.
          int id = -1;
          e->QueryIntAttribute("id", &id);
          int size = 12;
          e->QueryIntAttribute("size", &size);
          std::wstring name = W(e->Attribute("name"));
          bool bold = AttrBool(e, "bold"), underline = AttrBool(e, "underline"), italic = AttrBool(e, "italic");
          if (id >= 0) pManager->AddFont(id, name.c_str(), size, bold, underline, italic);
          if (AttrBool(e, "default")) pManager->SetDefaultFont(name.c_str(), size, bold, underline, italic);
        } else if (_stricmp(e->Value(), "Default") == 0) {
          std::wstring name = W(e->Attribute("name"));
          std::wstring value = W(e->Attribute("value"));
          // Default entries without a name are skipped.
          if (!name.empty()) pManager->AddDefaultAttributeList(name.c_str(), value.c_str());
        }
      }
      ApplyWindowAttributes(root, pManager);
    }
    BuildContext ctx{pCallback, pManager};
    CControlUI* control = ParseChildren(root, pParent, ctx);
    if (control == nullptr) m_sError = L"layout holds no control";
    return control;
  }
  // A bare control tree without a Window element.
  TiXmlElement wrapper("Window");
  wrapper.InsertEndChild(*root);
  BuildContext ctx{pCallback, pManager};
  CControlUI* control = ParseChildren(&wrapper, pParent, ctx);
  if (control == nullptr) m_sError = L"layout holds no control";
  return control;
}

}  // namespace DuiLib
