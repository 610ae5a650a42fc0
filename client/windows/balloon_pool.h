// BalloonPool: the main frame's ten notification balloons, created once,
// and the map of those shown, keyed by request id in stacking order (a
// larger id lies higher). Shows, stacks, re-stacks and closes balloons and
// fills in avatars as their fetches finish.
// UI thread; owned by the main frame, whose window receives the balloons'
// clicks, their sound requests and the avatar results.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "windows/balloon_avatar.h"
#include "windows/balloon_request.h"
#include "windows/balloon_wnd.h"

class BalloonPool {
 public:
  static constexpr size_t kSize = 10;

  explicit BalloonPool(HWND main_window = nullptr) : main_window_(main_window) {}
  void set_main_window(HWND main_window) { main_window_ = main_window; }
  ~BalloonPool();
  BalloonPool(const BalloonPool&) = delete;
  BalloonPool& operator=(const BalloonPool&) = delete;

  // Creates the ten hidden windows; does nothing when they exist.
  void Create(HWND browser_window);
  bool empty() const { return pool_.empty(); }

  // UM_SHOWBALLOON: fills the first free balloon and stacks it above those
  // shown; posts UM_PLAYSOUND with the request's sound. False (request
  // dropped) when all ten are in use or the pool does not exist.
  bool Show(std::unique_ptr<BalloonRequest> request);
  // UM_SETBALLOONHINT: badge and, when given, content of a shown balloon.
  void SetHint(const BalloonRequest& hint);
  // UM_CLOSEBALLOONBYID, UM_CLOSEBALLOONBYTYPE, UM_CLOSEALLBALLOONS.
  void CloseById(int id);
  void CloseByType(int kind);
  void CloseAll();
  // UM_AVATARREADY: shows the converted picture on the balloons waiting
  // for it.
  void OnAvatarReady(const AvatarReady& ready);

  bool IsShown(int id) const { return shown_.count(id) != 0; }
  const std::map<int, CBalloonWnd*>& shown() const { return shown_; }
  const std::vector<std::unique_ptr<CBalloonWnd>>& balloons() const { return pool_; }

 private:
  enum class Mode { kStack, kAbsolute };
  void Place(CBalloonWnd& balloon, int offset, Mode mode);
  void Hide(CBalloonWnd& balloon);
  std::wstring PictureFor(CBalloonWnd& balloon, const std::wstring& picture);

  HWND main_window_;
  std::vector<std::unique_ptr<CBalloonWnd>> pool_;
  std::map<int, CBalloonWnd*> shown_;
  std::set<std::wstring> fetching_;  // cache names being fetched
};
