#include "bridge/web_notifications.h"

#include <cctype>

#include "app/config.h"
#include "app/script_text.h"
#include "app/text.h"

namespace bridge {

namespace {

// Lower-cases ASCII letters one byte at a time; casting to unsigned char keeps bytes above 127 a
// valid argument for std::tolower.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// @ORIGIN@ is the origin as a string literal. The balloon's sound is the
// new-message sound unless the notification is silent.
constexpr char kSource[] = R"JS((function () {
  'use strict';
  var G = globalThis;
  if (G.origin !== @ORIGIN@ || G.origin === 'null') return;
  // The client's own functions, taken before the page's scripts run.
  var api = G.talvo, notify = api && api.notify, closeById = api && api.closeById;
  if (typeof notify !== 'function' || typeof closeById !== 'function') return;
  var ET = G.EventTarget, add = ET.prototype.addEventListener, remove = ET.prototype.removeEventListener;
  var dispatch = ET.prototype.dispatchEvent, Ev = G.Event, later = G.setTimeout;
  var states = new WeakMap(), handlers = new WeakMap(), tagged = new Map();
  var kNewMessageSound = 3;

  function fire(n, type) { apply(dispatch, n, [new Ev(type, {cancelable: type === 'click'})]); }
  function apply(f, self, args) { return Function.prototype.apply.call(f, self, args); }
  function absolute(url) { try { return String(new URL(String(url), G.location.href)); } catch (e) { return ''; } }
  function ended(n) {
    var s = states.get(n);
    if (!s || s.closed) return null;
    s.closed = true;
    if (s.tag && tagged.get(s.tag) === n) tagged.delete(s.tag);
    return s;
  }
  function show(n) {
    var s = states.get(n);
    if (s.closed) return;
    if (s.tag) {  // a notification with the same tag takes the place of the last
      var old = tagged.get(s.tag), o = old && ended(old);
      if (o && o.id !== undefined) closeById(o.id);
      tagged.set(s.tag, n);
    }
    try {
      s.id = notify(s.title, s.body, s.icon, s.silent ? 0 : kNewMessageSound, 0,
        function () { if (ended(n)) { fire(n, 'click'); fire(n, 'close'); } },
        function () { if (ended(n)) fire(n, 'close'); });
    } catch (e) {  // the client could not be asked: as a browser that cannot show one
      ended(n);
      fire(n, 'error');
      return;
    }
    fire(n, 'show');
  }

  class Notification extends ET {
    constructor(title, options) {
      if (arguments.length < 1) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
      }
      super();
      options = options || {};
      states.set(this, {
        title: String(title), body: options.body === undefined ? '' : String(options.body),
        icon: options.icon ? absolute(options.icon) : '', tag: options.tag === undefined ? '' : String(options.tag),
        silent: !!options.silent, data: options.data === undefined ? null : options.data,
        dir: options.dir || 'auto', lang: options.lang ? String(options.lang) : '',
        badge: options.badge ? absolute(options.badge) : '', image: options.image ? absolute(options.image) : '',
        requireInteraction: !!options.requireInteraction, renotify: !!options.renotify,
        timestamp: options.timestamp === undefined ? Date.now() : Number(options.timestamp), closed: false
      });
      var self = this;
      later(function () { show(self); }, 0);  // shown once the page's script has set its handlers
    }
    static get permission() { return 'granted'; }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      if (typeof callback === 'function') later(function () { callback('granted'); }, 0);
      return Promise.resolve('granted');
    }
    close() {
      var s = ended(this);
      if (!s) return;
      if (s.id !== undefined) closeById(s.id);
      var self = this;
      later(function () { fire(self, 'close'); }, 0);
    }
  }
  ['title', 'body', 'icon', 'tag', 'silent', 'data', 'dir', 'lang', 'badge', 'image', 'requireInteraction',
   'renotify', 'timestamp'].forEach(function (name) {
    Object.defineProperty(Notification.prototype, name, {
      configurable: true, enumerable: true, get: function () { return states.get(this)[name]; }
    });
  });
  Object.defineProperty(Notification.prototype, 'actions', {configurable: true, enumerable: true, get: function () { return []; }});
  ['click', 'close', 'show', 'error'].forEach(function (type) {
    Object.defineProperty(Notification.prototype, 'on' + type, {
      configurable: true, enumerable: true,
      get: function () { var h = handlers.get(this); return (h && h[type] && h[type].fn) || null; },
      set: function (fn) {
        var h = handlers.get(this) || {};
        handlers.set(this, h);
        if (h[type]) apply(remove, this, [type, h[type].listener]);
        h[type] = null;
        if (typeof fn !== 'function') return;
        var self = this;
        var listener = function (e) { if (apply(fn, self, [e]) === false) e.preventDefault(); };
        h[type] = {fn: fn, listener: listener};
        apply(add, this, [type, listener]);
      }
    });
  });
  Object.defineProperty(G, 'Notification', {value: Notification, writable: true, configurable: true, enumerable: false});

  // What the page may ask of the permissions agrees with Notification.permission.
  var permissions = G.navigator && G.navigator.permissions;
  if (permissions && typeof permissions.query === 'function') {
    var query = permissions.query;
    permissions.query = function (descriptor) {
      if (descriptor && descriptor.name === 'notifications') {
        return Promise.resolve({name: 'notifications', state: 'granted', onchange: null,
                                addEventListener: function () {}, removeEventListener: function () {}});
      }
      return apply(query, this, arguments);
    };
  }
})();
)JS";

}  // namespace

std::string WebOrigin(const std::string& address) {
  size_t colon = address.find("://");
  if (colon == std::string::npos) return "";
  // Only the text before the first "://" is the scheme, so an address without it, or with any
  // scheme other than http or https, has no origin.
  std::string scheme = Lower(address.substr(0, colon));
  if (scheme != "http" && scheme != "https") return "";
  std::string rest = address.substr(colon + 3);
  // The authority ends at the first path, query or fragment sign; a backslash counts as a path
  // sign too.
  std::string authority = rest.substr(0, rest.find_first_of("/?#\\"));
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);  // no user name or password in an origin
  std::string host = authority, port;
  size_t port_at = host.rfind(':');
  // A colon counts as the port separator only when no ']' follows it. "[::1]" therefore stays a
  // whole IPv6 host, while "[::1]:8080" splits into host "[::1]" and port "8080".
  if (port_at != std::string::npos && host.find(']', port_at) == std::string::npos) {
    port = host.substr(port_at + 1);
    host.erase(port_at);
    // An empty port, one longer than five characters, or one with non-digits gives no origin. The
    // five-digit limit also keeps std::stoi from overflowing.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return "";
    // Strips leading zeros but keeps at least one digit: "0080" becomes "80" and "000" becomes
    // "0".
    port.erase(0, std::min(port.find_first_not_of('0'), port.size() - 1));
    if (std::stoi(port) > 65535) return "";
  }
  // Rejects an empty host, or one containing whitespace, quotes, angle brackets or backticks.
  if (host.empty() || host.find_first_of(" \t\"'<>`") != std::string::npos) return "";
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  return scheme + "://" + Lower(host) + (port.empty() ? "" : ":" + port);
}

// The one place that says which pages may notify. The browser layer gives
// the extensions only to the pages of the origins the client trusts; among
// them, notifications belong to the service's own.
std::string ServiceOrigin() { return WebOrigin(text::WideToUtf8(config::Get(config::kLoginUrl))); }

std::string NotificationSource(const std::string& origin) {
  std::string source = kSource;
  // An empty origin is written as "-", which no page's self.origin equals, so the script returns
  // before defining anything.
  std::string literal = script::Literal(origin.empty() ? std::string("-") : origin);
  // The placeholder appears once in kSource, and 8 is its length. The literal from script::Literal
  // goes in with its quotes, so the script compares strings.
  source.replace(source.find("@ORIGIN@"), 8, literal);
  return source;
}

}  // namespace bridge
