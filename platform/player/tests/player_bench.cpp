// Player benchmark: how fast FFmpeg decodes a 1080p H.264 video here (alone,
// and with the conversion to screen pixels), how long ffplayer.dll takes from
// player_open to the first picture on screen, and whether playing the video
// for its length leaves out any picture. Prints one line per figure.
//   player_bench.exe [video] [repeats]     (default media\bench-1080p.mp4, 5)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ffplayer.h"
#include "support/bench_stats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

using bench::NowMs;

// Decodes every picture as fast as it can; with `convert` also turns each
// into 32-bit screen pixels of the same size. Pictures per second.
double DecodeSpeed(const std::string& path, bool convert, int* count) {
  AVFormatContext* format = nullptr;
  // Returns 0 before `*count` is reset when the file cannot be opened or holds no video stream.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return 0;
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, format->streams[stream]->codecpar);
  // A thread_count of 0 lets FFmpeg pick the number of decoding threads, with frame and slice
  // threading both allowed.
  c->thread_count = 0;
  c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  avcodec_open2(c, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  // One BGRA buffer at the codec's size, four bytes per pixel; for 1920x1080 that is 8294400
  // bytes, reused for every picture.
  std::vector<uint8_t> pixels(static_cast<size_t>(c->width) * c->height * 4);
  *count = 0;
  // The timing covers reading, decoding and conversion, not opening the file or the decoder.
  const double start = NowMs();
  // Takes every picture the decoder has ready after each packet; each one counts once and is
  // unreferenced so that `frame` can be reused.
  auto drain = [&] {
    while (avcodec_receive_frame(c, frame) == 0) {
      ++*count;
      if (convert) {
        // The cached context is rebuilt only when the size or the pixel format changes, so the
        // setup cost is paid once for a steady stream.
        sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                   nullptr);
        uint8_t* planes[4] = {pixels.data()};
        int strides[4] = {frame->width * 4};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    // Packets of other streams, such as sound, are only released.
    if (packet->stream_index == stream) {
      avcodec_send_packet(c, packet);
      drain();
    }
    av_packet_unref(packet);
  }
  // A null packet tells the decoder that input has ended, so the last drain collects the pictures
  // it still held.
  avcodec_send_packet(c, nullptr);
  drain();
  const double seconds = (NowMs() - start) / 1000.0;
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  avformat_close_input(&format);
  // For example, 1800 pictures in 6 s give 300 pictures per second.
  return seconds > 0 ? *count / seconds : 0;
}

int64_t Get64(void* player, int id) {
  // Stays 0 unless player_getparam writes a value.
  int64_t v = 0;
  player_getparam(player, id, &v);
  return v;
}

// Set by the window procedure while Pump dispatches on this same thread, so no locking is needed.
bool g_ended = false;
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == PLAYER_MSG && wparam == PLAYER_END_OF_STREAM) {
    g_ended = true;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string path = "media\\bench-1080p.mp4";
  if (argc > 1) {
    char narrow[MAX_PATH];
    // The first argument is converted to the ANSI code page, because DecodeSpeed and player_open
    // both take narrow paths.
    WideCharToMultiByte(CP_ACP, 0, argv[1], -1, narrow, MAX_PATH, nullptr, nullptr);
    path = narrow;
  }
  // A non-numeric or zero count becomes 1.
  const int repeats = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
  char full[MAX_PATH];
  GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  path = full;

  int count = 0;
  const double decode = DecodeSpeed(path, false, &count);
  printf("decode alone: %d pictures at %.1f pictures/s\n", count, decode);
  // `count` is overwritten by the second run; only the first run's count is printed.
  const double converted = DecodeSpeed(path, true, &count);
  printf("decode + conversion to screen pixels: %.1f pictures/s\n", converted);

  WNDCLASSW wc = {};
  wc.lpfnWndProc = &Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = L"PlayerBench";
  RegisterClassW(&wc);
  // The window is at most 1920x1080 and shrinks to fit smaller screens.
  const int w = std::min(1920, GetSystemMetrics(SM_CXSCREEN)), h = std::min(1080, GetSystemMetrics(SM_CYSCREEN));
  HWND window = CreateWindowExW(0, L"PlayerBench", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr,
                                wc.hInstance, nullptr);
  UpdateWindow(window);
  printf("window %dx%d\n", w, h);

  // Open to first picture on screen, as the viewer does it.
  std::vector<double> firsts, opens;
  // Runs repeats + 1 times; the first run is left out of the figures below.
  for (int i = 0; i <= repeats; ++i) {
    const double start = NowMs();
    void* player = player_open(path.c_str(), window);
    if (!player) {
      printf("cannot open %s\n", path.c_str());
      return 1;
    }
    const double opened = NowMs();
    int32_t zero = 0;
    player_setparam(player, PARAM_RENDER_MODE, &zero);
    player_play(player);
    // Surfaces 0 and 1 get the same full-window rectangle.
    player_setrect(player, 0, 0, 0, w, h);
    player_setrect(player, 1, 0, 0, w, h);
    // Waits for the first shown picture, up to 5 s; on a timeout the run still records about 5000
    // ms.
    while (Get64(player, PARAM_FRAMES_SHOWN) < 1 && NowMs() - start < 5000) {
      Pump();
      Sleep(1);
    }
    if (i > 0) {  // the first run also loads the codecs' code
      firsts.push_back(NowMs() - start);
      opens.push_back(opened - start);
    }
    // Each player is closed before the next one is opened.
    player_close(player);
  }
  bench::Figures f = bench::Summarise(opens);
  printf("player_open alone: median %.1f ms (min %.1f, max %.1f)\n", f.median, f.best, f.worst);
  f = bench::Summarise(firsts);
  printf("player_open to first picture painted: median %.1f ms (min %.1f, max %.1f, n=%zu)\n", f.median, f.best,
         f.worst, firsts.size());

  // The whole video, played at its pace.
  void* player = player_open(path.c_str(), window);
  player_setrect(player, 0, 0, 0, w, h);
  player_setrect(player, 1, 0, 0, w, h);
  // The duration is in milliseconds; the loop below allows 10 s beyond it for the end message.
  const int64_t duration = Get64(player, PARAM_MEDIA_DURATION);
  g_ended = false;
  const double start = NowMs();
  player_play(player);
  while (!g_ended && NowMs() - start < duration + 10000) {
    Pump();
    Sleep(5);
  }
  // `took` can exceed the moment of the end message by up to one 5 ms nap.
  const double took = NowMs() - start;
  // The suffix marks runs where the loop stopped on the time limit rather than on the end message.
  printf("played %.1f s of %.1f s: %lld pictures decoded, %lld shown, %lld left out; %lld sound samples played%s\n",
         took / 1000, duration / 1000.0, static_cast<long long>(Get64(player, PARAM_FRAMES_DECODED)),
         static_cast<long long>(Get64(player, PARAM_FRAMES_SHOWN)),
         static_cast<long long>(Get64(player, PARAM_FRAMES_DROPPED)),
         static_cast<long long>(Get64(player, PARAM_AUDIO_PLAYED)), g_ended ? "" : " (no end message)");
  player_close(player);
  DestroyWindow(window);
  return 0;
}
