#include "windows/balloon_pool.h"

#include <thread>

#include "app/owned_message.h"
#include "app/paths.h"
#include "mainwnd/main_messages.h"

namespace {

constexpr int kGap = 8;
constexpr int kEdge = 4;

// Room a shown balloon takes in the stack: its height and the gap.
int StackRoom(const CBalloonWnd& balloon) { return balloon.kind() == kBalloonConfirm ? 114 : 68; }

}  // namespace

BalloonPool::~BalloonPool() {
  for (auto& balloon : pool_) {
    if (IsWindow(balloon->GetHWND())) DestroyWindow(balloon->GetHWND());
  }
}

void BalloonPool::Create(HWND browser_window) {
  if (!pool_.empty()) return;
  for (size_t i = 0; i < kSize; ++i) {
    auto balloon = std::make_unique<CBalloonWnd>(main_window_, browser_window);
    if (balloon->CreateBalloon()) pool_.push_back(std::move(balloon));
  }
}

bool BalloonPool::Show(std::unique_ptr<BalloonRequest> request) {
  if (pool_.empty()) return false;
  int id = request->id;
  // Ids are unique per page; a reloaded page counts again from the start.
  // The older balloon with the same id goes, so that none is left on the
  // screen outside the map, where nothing could close it.
  CloseById(id);
  CBalloonWnd* balloon = nullptr;
  for (auto& b : pool_) {
    if (!b->in_use()) {
      balloon = b.get();
      break;
    }
  }
  if (!balloon) return false;

  int sound = request->sound;
  int badge = request->badge;
  std::wstring image = PictureFor(*balloon, request->picture);
  balloon->Fill(std::move(request), image);
  balloon->SetBadge(badge, std::wstring());
  PostMessageW(main_window_, UM_PLAYSOUND, static_cast<WPARAM>(sound), 0);
  balloon->set_in_use(true);

  int offset = 0;
  for (const auto& entry : shown_) offset += StackRoom(*entry.second);
  Place(*balloon, offset, Mode::kStack);
  shown_.emplace(id, balloon);
  return true;
}

std::wstring BalloonPool::PictureFor(CBalloonWnd& balloon, const std::wstring& picture) {
  avatar::Plan plan = avatar::PlanFor(picture);
  balloon.set_pending_image(std::wstring());
  if (plan.cached) return plan.image_path;
  // Not converted yet: show the default picture now and fetch the real one
  // on a worker thread, so that a slow server never freezes the window.
  balloon.set_pending_image(plan.image_name);
  if (fetching_.insert(plan.image_name).second) {
    std::thread(avatar::Fetch, main_window_, picture, plan).detach();
  }
  return avatar::ImagesFolder() + L"pc.png";
}

void BalloonPool::OnAvatarReady(const AvatarReady& ready) {
  fetching_.erase(ready.image_name);
  if (!ready.ok) return;  // the default picture stays; the next request tries again
  std::wstring path = paths::TempFolder() + ready.image_name;
  for (auto& balloon : pool_) {
    if (balloon->pending_image() == ready.image_name) {
      balloon->set_pending_image(std::wstring());
      balloon->SetPicture(path);
    }
  }
}

void BalloonPool::SetHint(const BalloonRequest& hint) {
  auto found = shown_.find(hint.id);
  if (found != shown_.end()) found->second->SetBadge(hint.badge, hint.content);
}

void BalloonPool::Place(CBalloonWnd& balloon, int offset, Mode mode) {
  // Width and height are the balloon's own (set when it was filled); the
  // window takes them in the same move that places and shows it.
  int w = CBalloonWnd::kWidth;
  int h = balloon.height();
  // The work area of the primary monitor, which the balloons belong to.
  MONITORINFO monitor = {sizeof monitor};
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  int x = work.right - w - kEdge;
  int top = mode == Mode::kStack ? work.bottom - h - offset - kEdge : offset;
  if (x < work.left) {
    x = work.left;
  } else if (x + w > work.right) {
    x = work.right - w;
  }
  if (top < work.top) {
    top = work.top;
  } else if (top + h > work.bottom) {
    top = work.bottom - h;
  }
  balloon.set_top(top);
  SetWindowPos(balloon.GetHWND(), HWND_TOPMOST, x, top, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void BalloonPool::Hide(CBalloonWnd& balloon) {
  ShowWindow(balloon.GetHWND(), SW_HIDE);
  balloon.set_in_use(false);
}

void BalloonPool::CloseById(int id) {
  auto found = shown_.find(id);
  if (found == shown_.end()) return;
  CBalloonWnd* closed = found->second;
  int drop = closed->height() + kGap;
  Hide(*closed);
  auto next = shown_.erase(found);
  for (auto it = next; it != shown_.end(); ++it) Place(*it->second, it->second->top() + drop, Mode::kAbsolute);
}

void BalloonPool::CloseByType(int kind) {
  int drop = 0;
  for (auto it = shown_.begin(); it != shown_.end();) {
    CBalloonWnd* balloon = it->second;
    if (balloon->kind() == kind) {
      drop += balloon->height() + kGap;
      Hide(*balloon);
      it = shown_.erase(it);
    } else {
      if (drop) Place(*balloon, balloon->top() + drop, Mode::kAbsolute);
      ++it;
    }
  }
}

void BalloonPool::CloseAll() {
  for (auto& entry : shown_) Hide(*entry.second);
  shown_.clear();
}
