// CFrameWnd: the one window of the viewer. Shows the current entry of the
// media list as a picture or a video, with tool bar, title buttons, arrows,
// an in-window context menu, full-window mode, paste and drop. Built from
// the skin layout "MainWnd.xml".
// Viewer thread only: the exports reach it through UM_RUNTASK. Created and
// deleted by the viewer thread; closing the window only hides it.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "UIlib.h"
#include "download_cache.h"
#include "picture_control.h"
#include "picture_loader.h"
#include "pictra_api.h"

namespace pictra {

class CFrameWnd : public DuiLib::WindowImplBase {
 public:
  // `library_folder` ends in a backslash; `cache_folder` holds downloads.
  CFrameWnd(HMODULE module, std::wstring library_folder, std::wstring cache_folder);
  ~CFrameWnd() override;

  // Parameters of InitParam and the media list of ShowViewer.
  void SetShowMode(int mode) { show_mode_ = mode; }
  void SetTooltips(const std::wstring& texts);
  void SetSaveName(const std::wstring& prefix) { save_name_ = prefix; }
  void SetCaption(const std::wstring& caption);
  void SetDragAndPaste(int flag) { drag_and_paste_ = flag; }
  void SetCloseCallback(PictraCloseCallback callback) { close_callback_ = callback; }
  // Replaces the media list and asks the window to load the start entry.
  void ShowMediaList(const std::wstring& file_list, int start_index);

  // What tests and the benchmark look at.
  const std::vector<std::wstring>& media() const { return media_; }
  size_t current_index() const { return index_; }
  const std::wstring& current_path() const { return current_path_; }
  const std::wstring& current_extension() const { return current_extension_; }
  bool is_video() const { return video_; }
  bool is_waiting() const { return waiting_; }
  bool is_initialised() const { return initialised_; }
  int entries_loaded() const { return entries_loaded_; }
  bool is_full_window() const { return full_window_; }
  int rotation() const { return rotation_; }
  DuiLib::CControlUIEx* current_picture() const { return current_; }
  DuiLib::CPaintManagerUI& paint_manager() { return m_PaintManager; }
  DownloadCache& download_cache() { return cache_; }
  const std::map<std::wstring, std::wstring>& tooltips() const { return tooltips_; }
  const std::map<std::wstring, std::wstring>& menu_texts() const { return menu_texts_; }
  // The player and what the window keeps of it.
  void* player() const { return player_; }
  bool is_playing() const { return playing_; }
  int volume() const { return volume_; }
  const RECT& video_rect() const { return video_rect_; }

  // Actions of the buttons, reachable for tests.
  void StepEntry(bool next);
  void ZoomStep(bool zoom_in);
  void ZoomToActualSize();
  void SaveCurrent();
  void RotateCurrent();
  void EnterFullWindow();
  void LeaveFullWindow();
  void Paste();
  void AddAndShow(const std::wstring& path);
  void OpenContextMenu(POINT pt);

  // The proposed name and the dialog are separate so that tests can answer.
  std::wstring (*ask_save_path)(HWND owner, const std::wstring& proposed, const std::wstring& extension);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"QuollaImageViwer"; }
  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnFinalMessage(HWND hwnd) override;
  void InitWindow() override;
  void OnClick(DuiLib::TNotifyUI& msg) override;
  DuiLib::CDuiString GetSkinFolder() override { return L"Skin"; }
  DuiLib::CDuiString GetSkinFile() override { return L"MainWnd.xml"; }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override { return MAKEINTRESOURCE(105); }
  LRESULT OnNcHitTest(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT OnMouseWheel(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT OnSize(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT OnLButtonDown(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  template <class T>
  T* Find(const wchar_t* name) {
    return static_cast<T*>(m_PaintManager.FindControl(name));
  }
  void Show(const wchar_t* name, bool visible);
  bool IsShown(const wchar_t* name);
  void Enable(const wchar_t* name, bool enabled);

  void OnWindowInit();
  void ApplyTexts();
  void LoadCurrentEntry();
  // Opens one path as the shown entry; with `grow` the window may grow to
  // the picture. Returns false when a picture cannot be read.
  bool OpenEntry(const std::wstring& path, bool grow);
  // Grows the window towards a picture's size, within the screen area, kept
  // centred; false when it already is large enough.
  bool GrowTo(SIZE image);
  // How pictures are decoded for this window (reduced first when they are
  // fitted into it).
  PictureSurface::LoadHint PictureHint() const;
  // Starts decoding a still picture ahead of its showing.
  void DecodeAhead(const std::wstring& entry);
  void ApplyZoom();
  void UpdateZoomLabels();
  void UpdateIndexText();
  void OnDownloadDone();
  void OnMouseMoveOverWindow(POINT pt);
  void ShowControlBar();
  void HideControlBar();
  void HideMenu();
  bool IsOnActiveControl(POINT pt);
  void OnClose();
  void OnDropFiles(HDROP drop);
  SIZE ViewSize() const;

  // Video playback through the player library.
  bool OpenVideo(const std::wstring& path);
  void Play();
  void Pause();
  void Mute();
  void Unmute();
  void Seek();
  void UpdateTime();
  void EndOfStream();
  void MoveVideo();
  void ClosePlayer();
  void WriteTimeLabel(uint64_t position_ms, uint64_t duration_ms);
  void SetPlayerVolume();

  HMODULE module_;
  const std::wstring library_folder_;
  DownloadCache cache_;
  PictureLoader loader_;

  DuiLib::CPictureLayout* piclayer_ = nullptr;
  DuiLib::CGifPictureUI* gif_ = nullptr;
  DuiLib::CControlUIEx* current_ = nullptr;

  std::vector<std::wstring> media_;
  std::set<std::wstring> lower_media_;
  size_t index_ = 0;
  std::wstring current_path_;
  std::wstring current_extension_;
  bool video_ = false;
  bool waiting_ = false;
  std::wstring awaited_;
  int rotation_ = 0;

  int show_mode_ = 0;
  std::map<std::wstring, std::wstring> tooltips_;
  std::map<std::wstring, std::wstring> menu_texts_;
  std::wstring save_name_;
  std::wstring caption_;
  int drag_and_paste_ = 0;
  PictraCloseCallback close_callback_ = nullptr;
  bool initialised_ = false;
  int entries_loaded_ = 0;
  bool full_window_ = false;
  RECT saved_rect_ = {0, 0, 0, 0};
  bool logo_set_ = false;

  // Player state.
  void* player_ = nullptr;
  bool playing_ = false;
  RECT video_rect_ = {0, 0, 0, 0};
  int volume_ = 0;                    // 0 normal, -1000 silent
  std::optional<int> saved_volume_;   // the normal volume to return to
  uint64_t duration_ = 0;
  int video_width_ = 0, video_height_ = 0;
};

}  // namespace pictra
