// Avatar pictures of the balloons: which file a balloon's picture text
// stands for (a built-in icon, a cached "-min.jpg" or one still to fetch),
// and the fetch that downloads a picture and cuts it into a 40 x 40 circle.
// Free functions; the fetch runs on a worker thread and reports to a window
// with UM_AVATARREADY; everything else on any thread.
#pragma once

#include <windows.h>

#include <string>

// Payload of UM_AVATARREADY (mainwnd/main_messages.h): the cache file that
// a fetch produced, or failed to produce.
struct AvatarReady {
  std::wstring image_name;  // base + "-min.jpg"
  bool ok = false;
};

namespace avatar {

struct Plan {
  std::wstring name;        // last part of the picture address, or "pc.png"
  std::wstring base;        // name up to its last "."
  bool built_in = false;    // one of the shipped icons
  bool cached = false;      // built in, or its "-min.jpg" exists
  std::wstring image_name;  // name (built in) or base + "-min.jpg"
  std::wstring image_path;  // where image_name lies
};

std::wstring ImagesFolder();  // executable folder + "\images\"

// What a picture text stands for; looks at the temporary folder for a cache.
Plan PlanFor(const std::wstring& picture);

// Cuts a downloaded picture into the round 40 x 40 JPEG folder + base +
// "-min.jpg": a picture of any other size is first drawn into 60 x 60 (high
// quality) and kept as base + "-c.jpg". Both the download and the
// intermediate file are deleted afterwards. False when the picture cannot be
// decoded or the result cannot be written.
bool MakeRoundAvatar(const std::wstring& downloaded, const std::wstring& folder, const std::wstring& base);

// Downloads picture into the temporary folder and converts it (on the
// calling thread), then posts UM_AVATARREADY with the result to window.
void Fetch(HWND window, const std::wstring& picture, const Plan& plan);

}  // namespace avatar
