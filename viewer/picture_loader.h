// Decodes still pictures on threads of their own, so that the viewer thread
// can show its window and make memory ready while a big photo decodes.
// Used on the viewer thread only; owned by the viewer window. Decodes that
// nobody takes any more finish in the background and are dropped.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "picture_surface.h"

namespace pictra {

class PictureLoader {
 public:
  PictureLoader();
  ~PictureLoader();  // waits for the decodes still running
  PictureLoader(const PictureLoader&) = delete;
  PictureLoader& operator=(const PictureLoader&) = delete;

  // How the next decodes are done (see PictureSurface::LoadHint).
  void SetHint(const PictureSurface::LoadHint& hint) { hint_ = hint; }
  // Starts decoding `path` unless that is already under way.
  void Start(const std::wstring& path);
  // The decoded picture of `path`, null when it cannot be read. Waits for a
  // decode started earlier, or starts one; meanwhile makes ready the memory
  // that drawing it into a view of at most `view` will need.
  std::unique_ptr<PictureSurface> Take(const std::wstring& path, SIZE view);

  // Decodes started and not yet taken or dropped (for tests).
  size_t pending() const { return jobs_.size(); }

 private:
  struct Job;
  static unsigned __stdcall Decode(void* job);
  // Ends the jobs whose decode is over and whose picture nobody wants.
  void DropFinished(const std::wstring& keep);

  std::vector<std::unique_ptr<Job>> jobs_;
  PictureSurface::LoadHint hint_;
};

}  // namespace pictra
