// Media services benchmark. Figures:
//  voice  a cached voice message: play request -> first buffer written to
//         the audio device (milliseconds; target <= 50)
//  logs   packing 50 MB of logs into the log package against plain zlib
//         deflate of the same files at the same level (throughput ratio;
//         target >= 0.8)
//  video  a 100 MB video from a loopback server through the video cache
//         against a bare libcurl transfer into a file (throughput ratio;
//         target >= 0.8)
// Rounds alternate between the two sides; figures are medians.
#include <windows.h>

#include <curl/curl.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "amr_fixture.h"
#include "services/log_package.h"
#include "services/video_download.h"
#include "services/voice.h"
#include "services/voice_player.h"
#include "bridge/messages.h"
#include "support/bench_stats.h"
#include "support/loopback_http.h"
#include "support/temp_folder.h"

namespace {

using bench::NowMs;
using testing_support::LoopbackHttp;
using testing_support::TempFolder;

// One fixed-width line per figure, so lines from the three benchmarks line up in columns.
void Print(const char* what, const bench::Figures& f, const char* unit) {
  printf("%-44s median %8.2f  p90 %8.2f  best %8.2f  worst %8.2f %s\n", what, f.median, f.p90, f.best, f.worst, unit);
}

// ---- voice ----

void Voice(int rounds) {
  TempFolder cache;
  const std::string address = "https://voice.test/bench.amr";
  // The cache already holds the file under voice::CacheName(address), so the measured path starts
  // from a cached voice message rather than a download.
  testing_support::WriteFileBytes(cache / voice::CacheName(address), testing_support::AmrTone(500));
  std::mutex mutex;
  std::condition_variable changed;
  double first_write = 0, opened = 0;
  int notices = 0;
  // The observer runs on the player's side, so both timestamps are taken and read under the mutex;
  // only the first kWrite and first kOpened of a round are kept.
  VoicePlayer::Instance().SetObserver([&](VoicePlayer::Event e, size_t) {
    std::lock_guard<std::mutex> lock(mutex);
    if (e == VoicePlayer::Event::kWrite && first_write == 0) first_write = NowMs();
    if (e == VoicePlayer::Event::kOpened && opened == 0) opened = NowMs();
    changed.notify_all();
  });
  std::vector<double> samples, open_samples;
  // rounds + 1 passes: the first pass warms the audio system and is not recorded, so 20 rounds
  // give 20 samples from 21 plays.
  for (int i = 0; i < rounds + 1; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Reset before the play request so the observer records this round's events, not the last
      // one's.
      first_write = 0;
      opened = 0;
    }
    voice::JobOptions options;
    options.cache_folder = cache.path();
    // Any wait the job makes through wait_second lasts only 1 ms.
    options.wait_second = [] { Sleep(1); };
    // notices counts finished jobs across all rounds, so round i is over once the count reaches i
    // + 1.
    options.notice = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      ++notices;
      changed.notify_all();
    };
    const double start = NowMs();
    voice::Play(address, std::move(options));
    std::unique_lock<std::mutex> lock(mutex);
    // Blocks until the first buffer is written or 10 s pass; the predicate also guards against
    // spurious wake-ups.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return first_write != 0; });
    if (i > 0) {  // the first round warms the audio system up
      samples.push_back(first_write - start);
      open_samples.push_back(opened - start);
    }
    // Waits for this round's job to report back before Stop, so the next round does not overlap
    // the previous one.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return notices == i + 1; });
    lock.unlock();
    voice::Stop();
  }
  VoicePlayer::Instance().SetObserver(nullptr);
  Print("voice: play request -> device opened", bench::Summarise(open_samples), "ms");
  Print("voice: play request -> first buffer written", bench::Summarise(samples), "ms");
}

// ---- logs ----

// Log-like lines: timestamps, levels, varying words and numbers.
std::string LogText(size_t bytes, unsigned seed) {
  static const char* words[] = {"browser", "created", "balloon", "shown", "request", "finished", "voice",
                                "download", "page", "loaded", "main.html", "status", "200", "talvomac",
                                "network", "detected", "leave", "timer", "sound", "played"};
  std::string text;
  text.reserve(bytes + 200);
  unsigned x = seed;
  int second = 0;
  char line[256];
  while (text.size() < bytes) {
    // A linear congruential step: the same seed always gives the same text, so every run packs
    // identical files.
    x = x * 1103515245 + 12345;
    // x >> 28 ranges over 0 to 15, so the day field runs from 01 to 16; the bracketed number runs
    // from 1000 to 1063.
    int n = snprintf(line, sizeof line, "2024-05-%02u %02d:%02d:%02d,%03u [%u] INFO  loggerPlatform - ", 1 + (x >> 28),
                     second / 3600 % 24, second / 60 % 60, second % 60, (x >> 8) % 1000, 1000 + (x >> 20) % 64);
    text.append(line, n);
    // Each line gets 4 to 9 words, and about one word in three is followed by a number, which
    // gives the varied text logs compress like.
    for (int w = 0; w < 4 + static_cast<int>((x >> 4) % 6); ++w) {
      x = x * 1103515245 + 12345;
      text += words[(x >> 16) % 20];
      text += ' ';
      if ((x >> 10) % 3 == 0) text += std::to_string((x >> 3) % 100000) + ' ';
    }
    text += "\r\n";
    second += (x >> 12) % 3;
  }
  // The last line usually overshoots; cutting back makes every file exactly the requested size.
  text.resize(bytes);
  return text;
}

// Plain zlib: each file read and deflated at the archive's level into a file.
double DeflateFiles(const std::vector<std::wstring>& files, const std::wstring& out_path) {
  // The output file is opened before timing ends, so opening, reading, deflating and writing all
  // count toward zlib_ms.
  const double start = NowMs();
  HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::vector<char> in_buffer(256 * 1024), out_buffer(64 * 1024);
  for (const std::wstring& file : files) {
    HANDLE in = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    z_stream z = {};
    // Negative window bits give raw deflate without a zlib header or checksum; memory level 8 and
    // the default level and strategy apply to every file.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    DWORD read = 0;
    int flush;
    do {
      ReadFile(in, in_buffer.data(), static_cast<DWORD>(in_buffer.size()), &read, nullptr);
      // A read of 0 bytes means end of file, and only then is Z_FINISH passed.
      flush = read == 0 ? Z_FINISH : Z_NO_FLUSH;
      z.next_in = reinterpret_cast<Bytef*>(in_buffer.data());
      z.avail_in = read;
      // Keeps calling deflate while it fills the whole output buffer; a partly filled buffer means
      // deflate has no more output for this input.
      do {
        z.next_out = reinterpret_cast<Bytef*>(out_buffer.data());
        z.avail_out = static_cast<uInt>(out_buffer.size());
        deflate(&z, flush);
        DWORD written;
        WriteFile(out, out_buffer.data(), static_cast<DWORD>(out_buffer.size() - z.avail_out), &written, nullptr);
      } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    CloseHandle(in);
  }
  CloseHandle(out);
  return NowMs() - start;
}

void Logs(int rounds) {
  TempFolder logs, elsewhere;
  std::vector<std::wstring> files;
  // Ten files of 5 MiB each, so megabytes below is 50.
  const size_t kFileBytes = 5 * 1024 * 1024;
  for (int day = 1; day <= 10; ++day) {
    wchar_t name[40];
    // Odd days get the talvo name and even days the debug name, so both kinds of log are packed.
    swprintf(name, 40, L"2024-05-%02d_%s.log", day, day % 2 ? L"talvo" : L"debug");
    files.push_back(logs.Write(name, LogText(kFileBytes, day)));
  }
  const double megabytes = files.size() * kFileBytes / 1048576.0;
  std::vector<double> ratios, package_rates, zlib_rates;
  for (int i = 0; i < rounds + 1; ++i) {
    // Plain zlib runs first in every round, and its output goes to a different folder so it is not
    // packed with the logs.
    const double zlib_ms = DeflateFiles(files, elsewhere / L"plain.deflate");
    const double start = NowMs();
    // The date range covers all ten file names, so a full package has count 10.
    logpack::Package package = logpack::Build(logs.path(), L"2024-05-01", L"2024-05-31", L"2,4");
    const double package_ms = NowMs() - start;
    // Deleting the archive keeps it from being packed in the next round.
    DeleteFileW(package.archive_path.c_str());
    if (package.count != 10) printf("logs: %d files packed instead of 10\n", package.count);
    if (i == 0) continue;  // warms the file cache
    // zlib_ms / package_ms equals package throughput over zlib throughput; for example, 400 ms
    // against 500 ms gives 0.8, the target.
    ratios.push_back(zlib_ms / package_ms);
    package_rates.push_back(megabytes * 1000 / package_ms);
    zlib_rates.push_back(megabytes * 1000 / zlib_ms);
  }
  Print("logs: log package throughput", bench::Summarise(package_rates), "MB/s");
  Print("logs: plain zlib deflate throughput", bench::Summarise(zlib_rates), "MB/s");
  Print("logs: package / zlib throughput ratio", bench::Summarise(ratios), "");
}

// ---- video ----

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  // libcurl treats any return other than size × count as a failure and stops the transfer, so a
  // short fwrite ends the download.
  return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

double BareTransfer(const std::string& address, const std::wstring& path) {
  const double start = NowMs();
  // Opening and closing the file and setting up curl are timed too, to match the work counted on
  // the cache side.
  FILE* file = _wfopen(path.c_str(), L"wb");
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  fclose(file);
  return NowMs() - start;
}

void Video(int rounds) {
  curl_global_init(CURL_GLOBAL_ALL);
  LoopbackHttp server;
  std::string body(100 * 1024 * 1024, '\0');
  // The body is zero except for one byte per 4096-byte page, which holds that page's index
  // truncated to a char.
  for (size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>(i / 4096);
  server.Set("/video.mp4", LoopbackHttp::Body(std::move(body), "video/mp4"));
  const std::string address = server.Url("/video.mp4");
  // The cache names its file after this key, and through_cache uses the same key to find and
  // delete it.
  const std::string key = bridge::DownloadKey(address);
  TempFolder cache, bare;
  std::vector<double> ratios, cache_rates, bare_rates;
  auto through_cache = [&] {
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    const double start = NowMs();
    // The done callback only sets the flag; the wait below has no timeout, so a download that
    // never reports blocks the benchmark.
    video::StartDownload(address, key, [&](const std::wstring&, const std::string&) {
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
      done.notify_all();
    }, cache.path());
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return ended; });
    const double ms = NowMs() - start;
    // Removes the downloaded key + ".mp4" file so that rounds do not share it.
    DeleteFileW((cache / (std::wstring(key.begin(), key.end()) + L".mp4")).c_str());
    return ms;
  };
  auto bare_transfer = [&] {
    const double ms = BareTransfer(address, bare / L"bare.mp4");
    DeleteFileW((bare / L"bare.mp4").c_str());
    return ms;
  };
  for (int i = 0; i < rounds + 1; ++i) {
    // Each side goes first in every other round.
    double cache_ms, bare_ms;
    // Odd rounds go through the cache first and even rounds through the bare transfer first, so
    // neither side always benefits from a warmed server or disk.
    if (i % 2) {
      cache_ms = through_cache();
      bare_ms = bare_transfer();
    } else {
      bare_ms = bare_transfer();
      cache_ms = through_cache();
    }
    // Round 0 only warms up and is left out of the figures.
    if (i == 0) continue;
    ratios.push_back(bare_ms / cache_ms);
    // 100 MiB × 1000 / ms gives MiB per second; for example, 2000 ms gives 50.
    cache_rates.push_back(100 * 1000 / cache_ms);
    bare_rates.push_back(100 * 1000 / bare_ms);
  }
  Print("video: cache download throughput", bench::Summarise(cache_rates), "MB/s");
  Print("video: bare libcurl throughput", bench::Summarise(bare_rates), "MB/s");
  Print("video: cache / bare throughput ratio", bench::Summarise(ratios), "");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // With no arguments every benchmark runs; otherwise only those named, for example "logs video"
  // runs two.
  bool all = argc < 2;
  auto wanted = [&](const wchar_t* name) {
    for (int i = 1; i < argc; ++i) {
      if (wcscmp(argv[i], name) == 0) return true;
    }
    return all;
  };
  if (wanted(L"voice")) Voice(20);
  if (wanted(L"logs")) Logs(7);
  if (wanted(L"video")) Video(9);
  return 0;
}
