// The framework in a render process: the channel to the browser process, the
// browsers and frames it shows (mirrored from the browser process), their
// script contexts, the registered extensions and the render engine. One
// object for the life of the process; everything runs on the render thread
// (the process's main thread) except PostTask and sending.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cef_engine/engine.h"
#include "include/cef_app.h"
#include "src/channel.h"
#include "src/wire.h"

namespace cef_impl {

class RenderBrowser;

class RenderProcess : public cef_engine::RendererHost {
 public:
  // Exit codes of a render process.
  enum ExitCode { kExitNormal = 0, kExitNoChannel = 2, kExitNoEngine = 4, kExitProtocol = 5 };

  // Runs the render process to its end; returns its exit code.
  static int Run(CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> command_line);
  // Null outside a render process.
  static RenderProcess* Get();

  // Any thread.
  bool Send(const std::string& frame);
  bool RegisterExtension(const CefString& name, const CefString& code, CefRefPtr<CefV8Handler> handler);

  // RendererHost.
  void PostTask(std::function<void()> task) override;
  void SendToBrowser(int browser_id, std::string payload) override;
  CefRefPtr<CefBrowser> GetBrowser(int browser_id) override;
  CefRefPtr<CefFrame> GetFrame(int browser_id, int64 frame_id) override;
  void ContextCreated(int browser_id, int64 frame_id, CefRefPtr<CefV8Context> context) override;
  void ContextReleased(int browser_id, int64 frame_id) override;
  CefRefPtr<CefV8Context> GetContext(int browser_id, int64 frame_id) override;
  const std::vector<cef_engine::Extension>& Extensions() override { return extensions_; }
  bool IsTrustedOrigin(const std::string& key) override;
  bool InvokeNative(CefRefPtr<CefV8Context> context, const std::wstring& name, CefRefPtr<CefV8Value> object,
                    const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) override;
  void PushContext(CefRefPtr<CefV8Context> context) override;
  void PopContext() override;

 private:
  RenderProcess(CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> command_line);
  int Main();
  bool Connect();
  // The next frame from the browser process, running posted tasks while it
  // waits; false once the browser process closed the channel or ended.
  bool NextFrame(std::string* body);
  void HandleFrame(const std::string& body);
  void RunTasks();
  void CloseBrowser(int browser_id);
  void ReleaseFrameContexts(RenderBrowser* browser, int64 frame_id);
  CefRefPtr<CefRenderProcessHandler> Handler();

  CefRefPtr<CefApp> app_;
  CefRefPtr<CefCommandLine> command_line_;
  std::unique_ptr<cef_engine::RendererEngine> engine_;
  std::vector<cef_engine::Extension> extensions_;
  std::map<int, CefRefPtr<RenderBrowser>> browsers_;
  bool had_browser_ = false;

  std::unique_ptr<Channel> channel_;
  DWORD main_thread_id_ = 0;
  FrameSplitter splitter_;

  // Tasks for the render thread; tasks_pending_ tells its wait loop to run them.
  std::mutex task_lock_;
  std::deque<std::function<void()>> tasks_;
  std::atomic<bool> tasks_pending_{false};
};

}  // namespace cef_impl
