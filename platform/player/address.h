// Which media addresses the player opens, and how: local paths through the
// file protocol only, web addresses through http and https only (with the
// server's certificate checked). Everything else FFmpeg could reach (file:
// URLs, pipes, concat lists, subfile ranges, data: URLs) is refused.
#pragma once

#include <optional>
#include <string>

namespace ffplayer {

struct MediaAddress {
  std::string url;        // what FFmpeg opens, UTF-8
  std::string protocols;  // FFmpeg's protocol whitelist for it
  bool web = false;
};

// `text` is a path or address in the system's ANSI code page; nothing when
// it is refused.
std::optional<MediaAddress> ResolveAddress(const char* text);

}  // namespace ffplayer
