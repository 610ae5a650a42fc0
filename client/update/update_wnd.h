// UpdateWnd: the update wizard ("update.xml"), shown modally during start-up
// before the main window exists. Page 0 offers an optional update with the
// release notes; page 1 announces a required one. Its result is 1 when the
// user chose to update, 0 otherwise. UI thread; the window owns the object,
// which deletes itself in OnFinalMessage.
#pragma once

#include <string>

#include "UIlib.h"

class UpdateWnd : public DuiLib::WindowImplBase {
 public:
  UpdateWnd(std::wstring release_address, int kind);

  // Creates the wizard for kind (1 or 2) without owner, centres it and runs
  // it modally; its result.
  static UINT Run(const std::wstring& release_address, int kind);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"CUpdateWnd"; }
  void OnFinalMessage(HWND hWnd) override;
  ~UpdateWnd() override = default;
  void InitWindow() override;
  DuiLib::CDuiString GetSkinFile() override { return L"update.xml"; }
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  // Fetches the release file again and shows its version and notes.
  void ShowRelease();
  // Topmost for a moment, so the wizard comes up above other programs.
  void BringToFront();

  bool* ended_ = nullptr;  // set while Run creates the window
  std::wstring release_address_;
  int kind_;
  std::wstring newest_version_;
  DuiLib::CLabelUI* explain_ = nullptr;
  DuiLib::CListUI* list_ = nullptr;
  DuiLib::CTabLayoutUI* wizard_tab_ = nullptr;
};
