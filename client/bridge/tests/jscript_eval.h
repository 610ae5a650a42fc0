// Evaluates a script expression with the system's JScript engine, so that a
// test can check what a generated script really means to a script engine
// (not only how its text looks). Test helper; one thread, COM initialised
// by the caller or here.
#pragma once

#include <windows.h>
#include <activscp.h>
#include <oleauto.h>

#include <optional>
#include <string>

namespace testing_support {

class JScript {
 public:
  JScript() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // CLSID of the JScript engine.
    static const CLSID kJScript = {0xf414c260, 0x6ac0, 0x11cf, {0xb6, 0xd1, 0x00, 0xaa, 0x00, 0xbb, 0xbb, 0x58}};
    if (FAILED(CoCreateInstance(kJScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                reinterpret_cast<void**>(&engine_)))) {
      engine_ = nullptr;
      return;
    }
    // The parse interface's id differs by bitness; not every SDK library has it.
#ifdef _WIN64
    static const IID kParse = {0xc7ef7658, 0xe1ee, 0x480e, {0x97, 0xea, 0xd5, 0x2c, 0xb4, 0xd7, 0x6d, 0x17}};
#else
    static const IID kParse = {0xbb1a2ae2, 0xa4f9, 0x11cf, {0x8f, 0x20, 0x00, 0x80, 0x5f, 0x2c, 0xd0, 0x64}};
#endif
    engine_->QueryInterface(kParse, reinterpret_cast<void**>(&parse_));
    engine_->SetScriptSite(&site_);
    if (parse_) parse_->InitNew();
    engine_->SetScriptState(SCRIPTSTATE_STARTED);
  }
  ~JScript() {
    if (parse_) parse_->Release();
    if (engine_) {
      engine_->Close();
      engine_->Release();
    }
  }
  JScript(const JScript&) = delete;
  JScript& operator=(const JScript&) = delete;

  bool ok() const { return parse_ != nullptr; }

  // Runs statements; false on a syntax or run-time error.
  bool Run(const std::wstring& code) {
    if (!parse_) return false;
    site_.failed = false;
    HRESULT hr = parse_->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    return SUCCEEDED(hr) && !site_.failed;
  }

  // The value of an expression as text; nothing on an error.
  std::optional<std::wstring> Eval(const std::wstring& expression) {
    if (!parse_) return std::nullopt;
    site_.failed = false;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = parse_->ParseScriptText(expression.c_str(), nullptr, nullptr, nullptr, 0, 0,
                                         SCRIPTTEXT_ISEXPRESSION, &result, nullptr);
    if (FAILED(hr) || site_.failed) return std::nullopt;
    std::optional<std::wstring> out;
    if (SUCCEEDED(VariantChangeType(&result, &result, 0, VT_BSTR))) {
      out = std::wstring(result.bstrVal, SysStringLen(result.bstrVal));
    }
    VariantClear(&result);
    return out;
  }

 private:
  struct Site : IActiveScriptSite {
    bool failed = false;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
      if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
        *out = this;
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR, DWORD, IUnknown**, ITypeInfo**) override {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError*) override {
      failed = true;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }
  };
  Site site_;
  IActiveScript* engine_ = nullptr;
  IActiveScriptParse* parse_ = nullptr;
};

}  // namespace testing_support
