/*
 * Turns the function table into the extension source that pages run. Each entry becomes a wrapper
 * on its object that declares a native function of the same name with the entry's parameters and
 * returns that native call's result, so the native handler receives the name and the page's
 * arguments unchanged. The source is built from the table alone, so adding an entry adds both the
 * script function and the native name the handler must answer.
 */
#include "bridge/script_api.h"

namespace bridge {

// Plain values are named by number, functions callback...callback3.
const ScriptFunction kScriptFunctions[] = {
    {"talvo", "notify", "param1,param2,param3,param4,param5,callback1,callback2"},
    {"talvo", "warning", "param1,param2,param3,param4,callback1,callback2"},
    {"talvo", "confirm", "param1,param2,param3,param4,callback1,callback2,callback3"},
    {"talvo", "closeById", "param1"},
    {"talvo", "closeByType", "param1"},
    {"talvo", "closeAll", ""},
    {"talvo", "exit", ""},
    {"talvo", "settooltip", "param1"},
    {"talvo", "saveAccount", "param1,param2,param3"},
    {"talvo", "getAccountList", "param1"},
    {"talvo", "getAccountInfo", "param1,param2"},
    {"talvo", "delAccount", "param1"},
    {"talvo", "setMsghint", "param1,param2,param3"},
    {"talvo", "playsound", "param1"},
    {"talvo", "hasCacheVideo", "param1"},
    {"talvo", "downloadVideo", "param1,callback"},
    {"talvo", "stopDownloadVideo", "param1"},
    {"talvo", "playSoundMsg", "param1,callback"},
    {"talvo", "stopPlaySoundMsg", "param1"},
    {"talvo", "setLeavetime", "param1"},
    {"talvo", "openMainwnd", ""},
    {"talvo", "screenShot", "param1"},
    {"talvo", "setCustomsound", "param1,param2"},
    {"talvo", "reLoad", ""},
    {"talvo", "detectNetwork", ""},
    {"talvo", "setShortcutkey", "param1"},
    {"talvo", "writeLog", "param1"},
    {"talvo", "requestLog", "companyId,staffId,token,type,startDate,endDate,domain"},
    {"talvo", "setStaffState", "param1"},
    {"talvo", "onFocus", "callback"},
    {"talvo", "isClientMinimized", "callback"},
    {"talvo", "setOpenLinkPolicy", "policy,policyConfig"},
    {"talvo", "openPageInCef", "pageUrl,needToolbar,winConfig"},
    {"talvo", "staffLoginLan", "param1"},
    {"talvo", "getClientI18nLanList", ""},
    {"talvo", "startDetectNetwork", ""},
    {"talvo", "stopDetectNetwork", ""},
    {"talvo", "registShortcutKey", "param1,param2,callback"},
    {"talvo", "closeLeavetimeMonitor", "param1,param2"},
    {"talvo", "getClientBaseInfo", ""},
    {"talvo", "openServiceChat", "param1,callback"},
    {"talvo", "setTopMost", "param1"},
    {"TalvoJsBridge", "setPageTitle", "param1"},
    {"TalvoJsBridge", "closeWindow", ""},
    {"TalvoJsBridge", "servicescreenShot", "param1"},
    {"TalvoJsBridge", "chatStatus", "param1"},
    {"TalvoJsBridge", "newMsg", "param1"},
    {"TalvoJsBridge", "serviceExit", ""},
    {"TalvoJsBridge", "serviceChatFocusStatus", "callback"},
    {"TalvoJsBridge", "chatStaffInfo", "param1"},
    {"TalvoJsBridge", "newSysMsg", "param1"},
    {"talvo", "viewImageAndVideo", "param1,param2"},
    {"talvo", "setImageViewToolConfig", "param1"},
};
// Counts the entries by size: 53 here, the number the header names.
const size_t kScriptFunctionCount = sizeof kScriptFunctions / sizeof kScriptFunctions[0];

std::string ExtensionSource() {
  // Each object is created only when the global does not already hold one, so wrappers are added
  // to an existing object instead of replacing it.
  std::string source = "var talvo;if(!talvo)talvo={};var TalvoJsBridge;if(!TalvoJsBridge)TalvoJsBridge={};";
  for (const ScriptFunction& f : kScriptFunctions) {
    // Parameters are pasted verbatim into both the wrapper and the native declaration, so they
    // must be a comma-separated list of script identifiers, or empty. For {"talvo", "closeById",
    // "param1"} the loop appends (function(){talvo.closeById=function(param1){native function
    // closeById(param1);return closeById(param1);};})(); and an empty list gives closeAll() in
    // both places.
    std::string params = f.parameters;
    // The enclosing function keeps each native declaration inside its own scope.
    source += "(function(){";
    source += f.object;
    source += ".";
    source += f.name;
    source += "=function(" + params + "){native function " + f.name + "(" + params + ");return " + f.name + "(" +
              params + ");};})();";
  }
  return source;
}

}  // namespace bridge
