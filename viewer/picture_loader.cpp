/*
 * Decodes pictures ahead of use on worker threads, one job and thread per path. Start launches a
 * decode unless a job for that path already exists; Take claims the job for a path and waits for
 * it to finish, or decodes on the calling thread when no job is there. Finished jobs nobody took
 * are dropped on a later Start, and a Job's destructor waits for its thread, so destroying the
 * loader blocks until running decodes end.
 */
#include "picture_loader.h"

#include <objbase.h>
#include <process.h>

#include <algorithm>
#include <atomic>

#include "util.h"

namespace pictra {

struct PictureLoader::Job {
  std::wstring path;
  PictureSurface::LoadHint hint;
  HANDLE thread = nullptr;
  // Atomic because the worker sets it while the viewer thread reads it in DropFinished.
  std::atomic<bool> done{false};
  std::unique_ptr<PictureSurface> picture;

  ~Job() {
    if (!thread) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
};

PictureLoader::PictureLoader() = default;
PictureLoader::~PictureLoader() { jobs_.clear(); }

unsigned __stdcall PictureLoader::Decode(void* param) {
  auto* job = static_cast<Job*>(param);
  // Each worker joins the multithreaded COM apartment for the decode and leaves it only if joining
  // succeeded.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  job->picture = PictureSurface::Load(job->path, job->hint);
  // Per-thread decoding state is released before the thread ends.
  PictureSurface::ReleaseThreadState();
  if (SUCCEEDED(com)) CoUninitialize();
  job->done = true;
  return 0;
}

void PictureLoader::DropFinished(const std::wstring& keep) {
  // The path being asked for is kept even when finished, so Take can still claim its picture.
  jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                             [&](const std::unique_ptr<Job>& job) { return job->done && job->path != keep; }),
              jobs_.end());
}

void PictureLoader::Start(const std::wstring& path) {
  DropFinished(path);
  for (const auto& job : jobs_) {
    if (job->path == path) return;
  }
  auto job = std::make_unique<Job>();
  job->path = path;
  // The hint is copied at start, so a later change of hint_ does not reach a running decode.
  job->hint = hint_;
  const uintptr_t thread = _beginthreadex(nullptr, 0, &PictureLoader::Decode, job.get(), 0, nullptr);
  if (!thread) {
    LogInfo(L"picture decoding thread could not start");
    return;  // Take decodes on the viewer thread instead
  }
  job->thread = reinterpret_cast<HANDLE>(thread);
  jobs_.push_back(std::move(job));
}

std::unique_ptr<PictureSurface> PictureLoader::Take(const std::wstring& path, SIZE view) {
  Start(path);
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const std::unique_ptr<Job>& job) { return job->path == path; });
  if (it == jobs_.end()) return PictureSurface::Load(path, hint_);
  SIZE size;
  // While the worker runs, memory for the picture's size in this view is prepared, when PeekSize
  // can read the size.
  if (PictureSurface::PeekSize(path, &size)) PictureSurface::PrepareMemory(size.cx, size.cy, view);
  // The job leaves the list before the wait; its destructor then joins and closes the thread when
  // this function returns.
  std::unique_ptr<Job> job = std::move(*it);
  jobs_.erase(it);
  WaitForSingleObject(job->thread, INFINITE);
  return std::move(job->picture);
}

}  // namespace pictra
