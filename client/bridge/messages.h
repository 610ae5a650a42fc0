// The bridge messages between the render processes (script API) and the
// browser process (dispatcher): every name, both directions, with the layout
// of its argument list. Both sides include this one header; names are
// compared exactly and case-sensitively. Entries are text (UTF-16 in the
// message), 32-bit int or bool; a sized but unset entry is null.
#pragma once

#include <string>
#include <string_view>

namespace bridge {

// ---- Render -> browser: one message per script call ----
// Layouts: "index: type = value"; a1, a2, ... are the script call's arguments.
inline constexpr char kSendNotify[] = "WM_SENDNOTIFYTL";  // notify, warning, confirm: NotifyArg layout
inline constexpr char kCloseById[] = "WM_CLOSEBYID";      // 0: int id
inline constexpr char kCloseByType[] = "WM_CLOSEBYTYPE";  // 0: int kind
inline constexpr char kCloseAll[] = "WM_CLOSEALL";
inline constexpr char kProcessExit[] = "WM_PROCESSEXIT";
inline constexpr char kSetTooltip[] = "WM_SETTOOLTIP";  // 0: text
inline constexpr char kSetMsgHint[] = "WM_SETMSGHINT";  // 0: int id, 1: int badge, 2: text content
inline constexpr char kPlaySound[] = "WM_PLAYSOUND";    // 0: int sound number
inline constexpr char kDownloadVideo[] = "WM_DOWNLOADVIDEO";          // 0: text address, 1: text download key
inline constexpr char kStopDownloadVideo[] = "WM_STOPDOWNLOADVIDEO";  // 0: text download key
inline constexpr char kPlaySoundMsg[] = "WM_PLAYSOUNDMSG";            // 0: text voice file address
inline constexpr char kStopPlaySound[] = "WM_STOPPLAYSOUND";
inline constexpr char kSetLeaveTime[] = "WM_SETLEAVETIME";  // 0: int, or text, or null (as the page passed it)
inline constexpr char kOpenMainWnd[] = "WM_OPENMAINWND";
inline constexpr char kScreenShot[] = "WM_SCREENSHOT";    // 0: bool hide
inline constexpr char kSetSoundInfo[] = "WM_SETSOUNDINFO";  // 0: text address, 1: int sound number
inline constexpr char kSetShortcutKey[] = "WM_SETSHORTCUTKEY";  // 0: text "name=keys"
inline constexpr char kReload[] = "WM_RELOAD";
inline constexpr char kDetectNetwork[] = "WM_DETECTNETWORK";
inline constexpr char kSetStaffState[] = "WM_SETSTAFFSTATE";  // 0: int state
inline constexpr char kRequestLog[] = "WM_REQUESTLOG";        // RequestLogArg layout, 7 texts
inline constexpr char kOnFocusMsg[] = "WM_ONFOCUSMSG";        // answered by kFocusMsg
inline constexpr char kClientMinSize[] = "WM_CLIENTMINSIZE";  // both ways: request none; answer 0: int flag
inline constexpr char kStaffLoginLan[] = "WM_STAFFLOGINLAN";  // 0: text language tag
inline constexpr char kSetOpenLinkPolicy[] = "WM_SETOPENLINKPOLICY";  // 0: int policy, 1: text JSON config
inline constexpr char kOpenPageInCef[] = "WM_OPENPAGEINCEF";  // 0: text address, 1: int needToolbar, 2: text winConfig
inline constexpr char kStartDetectNetwork[] = "WM_STARTDETECTNETWORK";
inline constexpr char kStopDetectNetwork[] = "WM_STOPDETECTNETWORK";
inline constexpr char kRegistShortcutKey[] = "WM_REGISTSHORTCUTKEY";  // 0: text name, 1: text key list
inline constexpr char kCloseLeaveTimeMonitor[] = "WM_CLOSELEAVETIMEMONITOR";
inline constexpr char kOpenServiceChat[] = "WM_OPENSERVICECHAT";  // 0: text address
inline constexpr char kSetTopMost[] = "WM_SETTOPMOST";            // 0: int on
inline constexpr char kSetPageTitle[] = "WM_SETPAGETITLE";        // 0: text
inline constexpr char kCloseWindow[] = "WM_CLOSEWINDOW";
inline constexpr char kServiceScreenShot[] = "WM_SERVIICESCREENSHOT";  // 0: int (the name is spelled so)
inline constexpr char kChatStatus[] = "WM_CHATSTATUS";                 // 0: text
inline constexpr char kNewMsg[] = "WM_NEWMSG";                         // 0: text
inline constexpr char kServiceExit[] = "WM_SERVICE_EXIT";
inline constexpr char kServiceMinSize[] = "WM_SERVICE_MINSIZE";  // answered by kServiceClientMinSize
inline constexpr char kChatStaffInfo[] = "WM_CHATSTAFFINFO";     // 0: text JSON
inline constexpr char kNewSysMsg[] = "WM_NEWSYSMSG";             // 0: text
// 2n + 1 entries for n items: 2i: text address, 2i + 1: text type code; 2n: int start index.
inline constexpr char kViewImageAndVideo[] = "WM_VIEWIMAGEANDVIDEO";
// 5 texts: showmode ("0" when absent), tooltips, savename, titlename, candragandpaste.
inline constexpr char kSetImageViewToolConfig[] = "WM_SETIMAGEVIEWTOOLCONFIG";

// "WM_SENDNOTIFYTL" entries (field names of BalloonRequest).
enum NotifyArg : int {
  kNotifyTitle = 0,       // text
  kNotifyContent = 1,     // text
  kNotifyPicture = 2,     // text
  kNotifyKind = 3,        // int: 0 notify, 1 warning, 2 confirm
  kNotifyId = 4,          // int: the render process's balloon id
  kNotifyKindName = 5,    // text: "notify", "warning", "confirm"
  kNotifyAcceptText = 6,  // text (confirm only)
  kNotifyRefuseText = 7,  // text (confirm only)
  kNotifySound = 8,       // int
  kNotifyBadge = 9,       // int (notify only; 0 otherwise)
  kNotifyArgCount = 10
};

// "WM_REQUESTLOG" entries, all texts; sent only when all but the type are
// non-empty; an empty type is sent as "0".
enum RequestLogArg : int {
  kLogCompanyId = 0,
  kLogStaffId = 1,
  kLogToken = 2,
  kLogType = 3,
  kLogStartDate = 4,
  kLogEndDate = 5,
  kLogDomain = 6,
  kRequestLogArgCount = 7
};

inline constexpr int kImageViewToolConfigArgCount = 5;

// ---- Browser -> render: results and events for a page ----
inline constexpr char kRespondInfo[] = "WM_RESPONDINFO";  // 0: text callback name, 1: int balloon id
inline constexpr char kSoundMsg[] = "WM_SOUNDMSG";        // none: the voice message has played
inline constexpr char kVideoMsg[] = "WM_VIDEOMSG";        // 0: text local path, 1: text download key
inline constexpr char kFocusMsg[] = "WM_FOCUSMSG";        // 0: int 1 when the client's window is active
// kClientMinSize above                                    // 0: int minimised flag
inline constexpr char kServiceClientMinSize[] = "WM_SERVICECLIENT_MINSIZE";  // 0: int minimised flag
inline constexpr char kRegistShortcutKeyResult[] = "registShortcutKey";      // 0: int 1 registered, 0 failed
inline constexpr char kOpenServiceChatRet[] = "WM_OPENSERVICECHATRET";       // none
inline constexpr char kInvokeScript[] = "InvokeScript";                      // none read; ignored

// Callback names carried by "WM_RESPONDINFO" besides the kind names.
inline constexpr char kCloseSuffix[] = "_close";
inline constexpr char kConfirmAccept[] = "confirm_accept";
inline constexpr char kConfirmRefuse[] = "confirm_refuse";

// Every name once, for checks that walk the catalogue.
inline constexpr const char* kRenderToBrowserNames[] = {
    kSendNotify, kCloseById, kCloseByType, kCloseAll, kProcessExit, kSetTooltip, kSetMsgHint, kPlaySound,
    kDownloadVideo, kStopDownloadVideo, kPlaySoundMsg, kStopPlaySound, kSetLeaveTime, kOpenMainWnd, kScreenShot,
    kSetSoundInfo, kSetShortcutKey, kReload, kDetectNetwork, kSetStaffState, kRequestLog, kOnFocusMsg,
    kClientMinSize, kStaffLoginLan, kSetOpenLinkPolicy, kOpenPageInCef, kStartDetectNetwork, kStopDetectNetwork,
    kRegistShortcutKey, kCloseLeaveTimeMonitor, kOpenServiceChat, kSetTopMost, kSetPageTitle, kCloseWindow,
    kServiceScreenShot, kChatStatus, kNewMsg, kServiceExit, kServiceMinSize, kChatStaffInfo, kNewSysMsg,
    kViewImageAndVideo, kSetImageViewToolConfig};
inline constexpr const char* kBrowserToRenderNames[] = {
    kRespondInfo, kSoundMsg, kVideoMsg, kFocusMsg, kClientMinSize, kServiceClientMinSize,
    kRegistShortcutKeyResult, kOpenServiceChatRet, kInvokeScript};

// The download key of an address: the MD5 digest of its UTF-8 bytes as 32
// lower-case hexadecimal digits (names cached videos and viewer downloads).
// Computed with the Windows crypto API; empty only if that is unavailable.
std::string DownloadKey(std::string_view utf8);

}  // namespace bridge
