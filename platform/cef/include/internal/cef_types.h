// Plain records and enumerations of the framework's interface. Any thread.
#pragma once

#include <windows.h>

#include <climits>
#include <cstdint>

#include "include/internal/cef_string.h"

// Fixed-width aliases; the 64-bit one carries frame ids such as the main frame id and parent ids.
typedef int64_t int64;
typedef uint32_t uint32;
typedef int32_t int32;

// 32-bit ARGB colour.
typedef uint32_t cef_color_t;
// Each getter shifts its channel down to the low byte and masks it, so 0x80FF0000 gives A 0x80, R
// 0xFF, G 0 and B 0.
#define CefColorGetA(color) (((color) >> 24) & 0xFF)
#define CefColorGetR(color) (((color) >> 16) & 0xFF)
#define CefColorGetG(color) (((color) >> 8) & 0xFF)
#define CefColorGetB(color) (((color) >> 0) & 0xFF)
// Each part is cast to unsigned before shifting, so an alpha of 0x80 or more shifts into the top
// bit without touching a signed int; parts must be 0..255, because higher bits spill into the next
// channel. CefColorSetARGB(255, 0, 128, 0) is 0xFF008000.
#define CefColorSetARGB(a, r, g, b)                                                            \
  static_cast<cef_color_t>((static_cast<unsigned>(a) << 24) | (static_cast<unsigned>(r) << 16) | \
                           (static_cast<unsigned>(g) << 8) | (static_cast<unsigned>(b) << 0))

// On this platform a window handle is a Win32 HWND and an event handle points to a Win32 MSG.
typedef HWND cef_window_handle_t;
typedef MSG* cef_event_handle_t;
typedef cef_event_handle_t CefEventHandle;
typedef cef_window_handle_t CefWindowHandle;

// DEFAULT is 0, so a zeroed settings record asks for the default level; DEBUG is the same value as
// VERBOSE (1), INFO is 2, WARNING 3, ERROR 4, and DISABLE stands apart at 99.
typedef enum {
  LOGSEVERITY_DEFAULT,
  LOGSEVERITY_VERBOSE,
  LOGSEVERITY_DEBUG = LOGSEVERITY_VERBOSE,
  LOGSEVERITY_INFO,
  LOGSEVERITY_WARNING,
  LOGSEVERITY_ERROR,
  LOGSEVERITY_DISABLE = 99
} cef_log_severity_t;

// STATE_DEFAULT is 0, so each cef_state_t field in a zeroed browser settings record keeps the
// framework's default.
typedef enum { STATE_DEFAULT = 0, STATE_ENABLED, STATE_DISABLED } cef_state_t;

// BrowserImpl::SendProcessMessage accepts only PID_RENDERER as a target.
typedef enum { PID_BROWSER, PID_RENDERER } cef_process_id_t;

// VTYPE_INVALID is 0, so a zeroed value type reads as invalid rather than null.
typedef enum {
  VTYPE_INVALID = 0,
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
  VTYPE_BINARY,
  VTYPE_DICTIONARY,
  VTYPE_LIST,
} cef_value_type_t;

// Network error codes reported by load errors (the browser engine's numbers).
typedef enum {
  // Codes are negative and grouped by hundreds: -1xx connection and TLS, -2xx certificate, -3xx
  // URL and HTTP, -4xx cache, -5xx insecure response.
  ERR_NONE = 0,
  ERR_FAILED = -2,
  ERR_ABORTED = -3,
  ERR_INVALID_ARGUMENT = -4,
  ERR_INVALID_HANDLE = -5,
  ERR_FILE_NOT_FOUND = -6,
  ERR_TIMED_OUT = -7,
  ERR_FILE_TOO_BIG = -8,
  ERR_UNEXPECTED = -9,
  ERR_ACCESS_DENIED = -10,
  ERR_NOT_IMPLEMENTED = -11,
  ERR_CONNECTION_CLOSED = -100,
  ERR_CONNECTION_RESET = -101,
  ERR_CONNECTION_REFUSED = -102,
  ERR_CONNECTION_ABORTED = -103,
  ERR_CONNECTION_FAILED = -104,
  ERR_NAME_NOT_RESOLVED = -105,
  ERR_INTERNET_DISCONNECTED = -106,
  ERR_SSL_PROTOCOL_ERROR = -107,
  ERR_ADDRESS_INVALID = -108,
  ERR_ADDRESS_UNREACHABLE = -109,
  ERR_SSL_CLIENT_AUTH_CERT_NEEDED = -110,
  ERR_TUNNEL_CONNECTION_FAILED = -111,
  ERR_NO_SSL_VERSIONS_ENABLED = -112,
  ERR_SSL_VERSION_OR_CIPHER_MISMATCH = -113,
  ERR_SSL_RENEGOTIATION_REQUESTED = -114,
  ERR_CERT_COMMON_NAME_INVALID = -200,
  ERR_CERT_DATE_INVALID = -201,
  ERR_CERT_AUTHORITY_INVALID = -202,
  ERR_CERT_CONTAINS_ERRORS = -203,
  ERR_CERT_NO_REVOCATION_MECHANISM = -204,
  ERR_CERT_UNABLE_TO_CHECK_REVOCATION = -205,
  ERR_CERT_REVOKED = -206,
  ERR_CERT_INVALID = -207,
  ERR_CERT_WEAK_SIGNATURE_ALGORITHM = -208,
  ERR_CERT_NON_UNIQUE_NAME = -210,
  ERR_CERT_WEAK_KEY = -211,
  ERR_CERT_NAME_CONSTRAINT_VIOLATION = -212,
  ERR_CERT_VALIDITY_TOO_LONG = -213,
  ERR_INVALID_URL = -300,
  ERR_DISALLOWED_URL_SCHEME = -301,
  ERR_UNKNOWN_URL_SCHEME = -302,
  ERR_TOO_MANY_REDIRECTS = -310,
  ERR_UNSAFE_REDIRECT = -311,
  ERR_UNSAFE_PORT = -312,
  ERR_INVALID_RESPONSE = -320,
  ERR_INVALID_CHUNKED_ENCODING = -321,
  ERR_METHOD_NOT_SUPPORTED = -322,
  ERR_UNEXPECTED_PROXY_AUTH = -323,
  ERR_EMPTY_RESPONSE = -324,
  ERR_RESPONSE_HEADERS_TOO_BIG = -325,
  ERR_CACHE_MISS = -400,
  ERR_INSECURE_RESPONSE = -501,
} cef_errorcode_t;

// A terminated process is reported with one of these causes.
typedef enum {
  TS_ABNORMAL_TERMINATION,  // non-zero exit status
  TS_PROCESS_WAS_KILLED,    // ended from outside
  TS_PROCESS_CRASHED,       // ended by an unhandled exception
  TS_PROCESS_OOM,
} cef_termination_status_t;

// A transition value packs the source into the low byte (TT_SOURCE_MASK) and qualifier flags into
// the bits above it (TT_QUALIFIER_MASK). A reload reached through back or forward is 0x01000008;
// masked with 0xFF it gives 8 (TT_RELOAD). TT_IS_REDIRECT_MASK is the two redirect flags together.
typedef enum {
  TT_LINK = 0,
  TT_EXPLICIT = 1,
  TT_AUTO_SUBFRAME = 3,
  TT_MANUAL_SUBFRAME = 4,
  TT_FORM_SUBMIT = 7,
  TT_RELOAD = 8,
  TT_SOURCE_MASK = 0xFF,
  TT_BLOCKED_FLAG = 0x00800000,
  TT_FORWARD_BACK_FLAG = 0x01000000,
  TT_CHAIN_START_FLAG = 0x10000000,
  TT_CHAIN_END_FLAG = 0x20000000,
  TT_CLIENT_REDIRECT_FLAG = 0x40000000,
  TT_SERVER_REDIRECT_FLAG = 0x80000000,
  TT_IS_REDIRECT_MASK = 0xC0000000,
  TT_QUALIFIER_MASK = 0xFFFFFF00,
} cef_transition_type_t;

typedef enum {
  WOD_UNKNOWN,
  WOD_CURRENT_TAB,
  WOD_SINGLETON_TAB,
  WOD_NEW_FOREGROUND_TAB,
  WOD_NEW_BACKGROUND_TAB,
  WOD_NEW_POPUP,
  WOD_NEW_WINDOW,
  WOD_SAVE_TO_DISK,
  WOD_OFF_THE_RECORD,
  WOD_IGNORE_ACTION
} cef_window_open_disposition_t;

// RV_CANCEL is 0, so a zero result cancels.
typedef enum { RV_CANCEL = 0, RV_CONTINUE, RV_CONTINUE_ASYNC } cef_return_value_t;

typedef enum {
  RT_MAIN_FRAME = 0,
  RT_SUB_FRAME,
  RT_STYLESHEET,
  RT_SCRIPT,
  RT_IMAGE,
  RT_FONT_RESOURCE,
  RT_SUB_RESOURCE,
  RT_OBJECT,
  RT_MEDIA,
  RT_WORKER,
  RT_SHARED_WORKER,
  RT_PREFETCH,
  RT_FAVICON,
  RT_XHR,
  RT_PING,
  RT_SERVICE_WORKER,
  RT_CSP_REPORT,
  RT_PLUGIN_RESOURCE,
} cef_resource_type_t;

// Bits that combine: a right click on a selected link inside an editable area sets LINK, SELECTION
// and EDITABLE together.
typedef enum {
  CM_TYPEFLAG_NONE = 0,
  CM_TYPEFLAG_PAGE = 1 << 0,
  CM_TYPEFLAG_FRAME = 1 << 1,
  CM_TYPEFLAG_LINK = 1 << 2,
  CM_TYPEFLAG_MEDIA = 1 << 3,
  CM_TYPEFLAG_SELECTION = 1 << 4,
  CM_TYPEFLAG_EDITABLE = 1 << 5,
} cef_context_menu_type_flags_t;

typedef enum {
  CM_MEDIATYPE_NONE,
  CM_MEDIATYPE_IMAGE,
  CM_MEDIATYPE_VIDEO,
  CM_MEDIATYPE_AUDIO,
  CM_MEDIATYPE_FILE,
  CM_MEDIATYPE_PLUGIN,
} cef_context_menu_media_type_t;

typedef enum {
  MENUITEMTYPE_NONE,
  MENUITEMTYPE_COMMAND,
  MENUITEMTYPE_CHECK,
  MENUITEMTYPE_RADIO,
  MENUITEMTYPE_SEPARATOR,
  MENUITEMTYPE_SUBMENU,
} cef_menu_item_type_t;

// Command ids of the framework's own context-menu items.
typedef enum {
  // The framework's own items sit at 100..132; client commands take ids from MENU_ID_USER_FIRST to
  // MENU_ID_USER_LAST so they cannot clash with them.
  MENU_ID_BACK = 100,
  MENU_ID_FORWARD = 101,
  MENU_ID_RELOAD = 102,
  MENU_ID_RELOAD_NOCACHE = 103,
  MENU_ID_STOPLOAD = 104,
  MENU_ID_UNDO = 110,
  MENU_ID_REDO = 111,
  MENU_ID_CUT = 112,
  MENU_ID_COPY = 113,
  MENU_ID_PASTE = 114,
  MENU_ID_DELETE = 115,
  MENU_ID_SELECT_ALL = 116,
  MENU_ID_FIND = 130,
  MENU_ID_PRINT = 131,
  MENU_ID_VIEW_SOURCE = 132,
  MENU_ID_USER_FIRST = 26500,
  MENU_ID_USER_LAST = 28500,
} cef_menu_id_t;

// Modifier and button bits; the modifiers field of a key event holds an OR of these.
typedef enum {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
  EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
  EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
  EVENTFLAG_COMMAND_DOWN = 1 << 7,
  EVENTFLAG_NUM_LOCK_ON = 1 << 8,
  EVENTFLAG_IS_KEY_PAD = 1 << 9,
  EVENTFLAG_IS_LEFT = 1 << 10,
  EVENTFLAG_IS_RIGHT = 1 << 11,
} cef_event_flags_t;

typedef enum {
  KEYEVENT_RAWKEYDOWN = 0,
  KEYEVENT_KEYDOWN,
  KEYEVENT_KEYUP,
  KEYEVENT_CHAR
} cef_key_event_type_t;

// The character fields are char16, which is wchar_t on this platform; modifiers is an OR of
// cef_event_flags_t bits.
typedef struct _cef_key_event_t {
  cef_key_event_type_t type;
  uint32 modifiers;  // cef_event_flags_t
  int windows_key_code;
  int native_key_code;
  int is_system_key;
  char16 character;
  char16 unmodified_character;
  int focus_on_editable_field;
} cef_key_event_t;

// Attribute bits that combine; NONE (0) leaves the property writable, enumerable and deletable.
typedef enum {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2
} cef_v8_propertyattribute_t;

typedef enum {
  PLUGIN_POLICY_ALLOW,
  PLUGIN_POLICY_DETECT_IMPORTANT,
  PLUGIN_POLICY_BLOCK,
  PLUGIN_POLICY_DISABLE,
} cef_plugin_policy_t;

// A bitmask of allowed operations; EVERY is UINT_MAX, so every bit is set, including any not
// listed.
typedef enum {
  DRAG_OPERATION_NONE = 0,
  DRAG_OPERATION_COPY = 1,
  DRAG_OPERATION_LINK = 2,
  DRAG_OPERATION_GENERIC = 4,
  DRAG_OPERATION_PRIVATE = 8,
  DRAG_OPERATION_MOVE = 16,
  DRAG_OPERATION_DELETE = 32,
  DRAG_OPERATION_EVERY = UINT_MAX
} cef_drag_operations_mask_t;

// Position and size in pixels; CefRect treats a width or height of zero or less as empty.
typedef struct _cef_rect_t {
  int x;
  int y;
  int width;
  int height;
} cef_rect_t;

// Calendar fields; month is 1-based.
typedef struct _cef_time_t {
  int year;
  int month;  // 1 .. 12
  int day_of_week;
  int day_of_month;
  int hour;
  int minute;
  int second;
  int millisecond;
} cef_time_t;

// The texts are cef_string_t values; CefCookie gives each one its own copy and frees it.
typedef struct _cef_cookie_t {
  cef_string_t name;
  cef_string_t value;
  cef_string_t domain;  // empty: a host cookie
  cef_string_t path;
  int secure;
  int httponly;
  int has_expires;  // 0: the cookie ends with the browsing session
  cef_time_t expires;
} cef_cookie_t;

// The module instance handle of the running program.
typedef struct _cef_main_args_t {
  HINSTANCE instance;
} cef_main_args_t;

// Global settings given to cef_initialize. Fields not set stay zero/empty.
typedef struct _cef_settings_t {
  // The wrapper always sets size to its own sizeof, also when it copies from another record.
  size_t size;  // sizeof(cef_settings_t)
  int no_sandbox;
  // Program started for the sub-processes; empty: this executable.
  cef_string_t browser_subprocess_path;
  // Must be 0: the embedder pumps the framework with cef_do_message_loop_work.
  int multi_threaded_message_loop;
  // Also present per window in cef_window_info_t.
  int windowless_rendering_enabled;
  // 1: switches of this process's own command line are not given to the framework.
  int command_line_args_disabled;
  // Where cookies, the cache and local storage live; empty: in memory only.
  cef_string_t cache_path;
  // Keeps session cookies with the others in cache_path.
  int persist_session_cookies;
  cef_string_t user_agent;
  cef_string_t locale;
  // The framework's debug log (empty: "debug.log" in the executable's folder).
  cef_string_t log_file;
  cef_log_severity_t log_severity;
  // 1024..65535 opens the DevTools endpoint on loopback; 0 keeps it closed.
  int remote_debugging_port;
  int ignore_certificate_errors;
  cef_color_t background_color;
} cef_settings_t;

// Per-browser settings given at browser creation.
typedef struct _cef_browser_settings_t {
  // Set to this record's sizeof by CefBrowserSettings, as in the global settings.
  size_t size;  // sizeof(cef_browser_settings_t)
  cef_string_t default_encoding;
  // Each cef_state_t field is three-way: 0 leaves the framework default, ENABLED and DISABLED
  // override it.
  cef_state_t javascript;
  cef_state_t universal_access_from_file_urls;
  cef_state_t file_access_from_file_urls;
  cef_state_t web_security;
  cef_state_t plugins;
  // Background shown before the page paints; alpha 0: the global colour.
  cef_color_t background_color;
} cef_browser_settings_t;

// Where and how a browser's window is made.
typedef struct _cef_window_info_t {
  // The Win32 extended style, style, position and size used to create the browser window;
  // CefWindowInfo's helpers fill them.
  DWORD ex_style;
  cef_string_t window_name;
  DWORD style;
  int x;
  int y;
  int width;
  int height;
  // The parent for a child window, or the owner for a popup.
  cef_window_handle_t parent_window;
  HMENU menu;
  int windowless_rendering_enabled;
  cef_window_handle_t window;  // set by the framework
} cef_window_info_t;
