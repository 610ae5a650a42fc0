#include "services/video_download.h"

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/log.h"
#include "app/paths.h"
#include "app/text.h"
#include "bridge/messages.h"
#include "services/download.h"
#include "services/download_status.h"

namespace video {
namespace {

// The record of one running download, shared by the map and its thread.
struct Record {
  std::string address;
  std::wstring path;
  std::string name;  // the key: the digest without ".mp4"
  DownloadStatus status;
};

struct Downloads {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<Record>> map;
};

Downloads& Running() {
  static Downloads* downloads = new Downloads();  // threads may outlive static destruction
  return *downloads;
}

void Download(std::shared_ptr<Record> record, Notice notice) {
  record->status.running = true;
  download::CacheOptions options;
  // A video may take far longer than ten seconds; slow or stopped
  // transfers still end.
  options.total_seconds = 0;
  options.abort = &record->status.abort;
  const int result = download::ToCacheFile(record->address, record->path, options);
  record->status.running = false;
  if (result != 0) {
    CLog::OutPutInfo("video: download of " + record->name + " ended with " + std::to_string(result));
  }
  {
    // Out of the map before the page hears of it: a page that asks again
    // right away starts a new download.
    std::lock_guard<std::mutex> lock(Running().lock);
    auto found = Running().map.find(record->name);
    if (found != Running().map.end() && found->second == record) Running().map.erase(found);
  }
  if (notice) notice(record->path, record->name);
}

std::wstring Folder(const std::wstring& folder) {
  std::wstring f = folder.empty() ? paths::ExeFolderSlash() + L"wchat\\video\\" : folder;
  if (f.back() != L'\\') f += L'\\';
  return f;
}

}  // namespace

std::wstring CachePath(const std::string& key) { return Folder({}) + text::Utf8ToWide(key) + L".mp4"; }

bool StartDownload(const std::string& address, const std::string& key, Notice notice, const std::wstring& folder) {
  // The key names a file: only the digest of the address itself is taken,
  // so that no page can choose where the download is written.
  if (key.empty() || key != bridge::DownloadKey(address)) {
    CLog::OutPutInfo("video: refused a download whose key is not its address's digest");
    return false;
  }
  auto record = std::make_shared<Record>();
  record->address = address;
  record->name = key;
  const std::wstring cache = Folder(folder);
  record->path = cache + text::Utf8ToWide(key) + L".mp4";
  {
    std::lock_guard<std::mutex> lock(Running().lock);
    if (!Running().map.emplace(key, record).second) return false;  // already downloading
  }
  paths::CreateFolder(cache);
  std::thread(Download, record, std::move(notice)).detach();
  return true;
}

void StopDownload(const std::string& key) {
  std::lock_guard<std::mutex> lock(Running().lock);
  auto found = Running().map.find(key);
  if (found != Running().map.end()) found->second->status.abort = true;
}

size_t RunningDownloads() {
  std::lock_guard<std::mutex> lock(Running().lock);
  return Running().map.size();
}

}  // namespace video
