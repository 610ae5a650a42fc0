/*
 * Builds the JavaScript that the render process puts into each page: the bridge, extension sources
 * rewritten to call through it, the context-ready call and the function used to run operations in
 * the page. The bridge makes native calls as synchronous XHR POSTs to URL that carry the token. It
 * applies each reply's "o" list to globals (two items set a global, one deletes it), turns "x"
 * into a thrown Error and decodes "v". Page functions that cross are kept in a table and sent as
 * their index. The bridge is installed, frozen and non-enumerable under the token's name only when
 * the "hello" call returns a non-empty string.
 */
#include "chromium/renderer/page_script.h"

#include <cctype>

#include "chromium/engine_messages.h"

namespace chromium {

namespace {

// Each search resumes just past the inserted text, so a replacement that itself contains from is
// never rescanned; after "@URL@" becomes a URL, the next search starts after that URL.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

// Values cross as JSON: plain data as itself, and
//   {t:'u'} undefined, {t:'n',v:'NaN'} a number JSON cannot hold,
//   {t:'a',v:[..]} an array, {t:'o',k:[..],v:[..]} an object,
//   {t:'f',id:n} a page function kept in this context, {t:'g'} the global object.
constexpr char kBridge[] = R"JS((function () {
  'use strict';
  var G = globalThis, TOKEN = '@TOKEN@', URL = '@URL@', REPLY = '@REPLY@';
  if (Object.prototype.hasOwnProperty.call(G, TOKEN)) return;
  var XHR = XMLHttpRequest, xopen = XHR.prototype.open, xsend = XHR.prototype.send;
  var xheader = XHR.prototype.getResponseHeader;
  var stringify = JSON.stringify, parse = JSON.parse, isArray = Array.isArray, keysOf = Object.keys;
  var apply = Reflect.apply, Fn = Function.prototype, M = Map, mget = M.prototype.get, mset = M.prototype.set;
  var U = {t: 'u'};
  var fns = [], fnIds = new M();
  var token = '';  // given by the render process to this page alone

  function keep(f) {
    var id = apply(mget, fnIds, [f]);
    if (id === undefined) { id = fns.length; fns.push(f); apply(mset, fnIds, [f, id]); }
    return id;
  }
  function enc(v, depth) {
    switch (typeof v) {
      case 'undefined': case 'symbol': return U;
      case 'boolean': case 'string': return v;
      case 'number': return isFinite(v) ? v : {t: 'n', v: String(v)};
      case 'bigint': return Number(v);
      case 'function': return {t: 'f', id: keep(v)};
    }
    if (v === null) return null;
    if (v === G) return {t: 'g'};
    if (depth > 31) return U;
    var i, out = [];
    if (isArray(v)) {
      for (i = 0; i < v.length; i++) out.push(enc(v[i], depth + 1));
      return {t: 'a', v: out};
    }
    var k = keysOf(v);
    for (i = 0; i < k.length; i++) out.push(enc(v[k[i]], depth + 1));
    return {t: 'o', k: k, v: out};
  }
  function dec(v) {
    if (v === null || typeof v !== 'object') return v;
    var i, out;
    switch (v.t) {
      case 'f': return fns[v.id];
      case 'g': return G;
      case 'n': return Number(v.v);
      case 'a': out = []; for (i = 0; i < v.v.length; i++) out.push(dec(v.v[i])); return out;
      case 'o': out = {}; for (i = 0; i < v.k.length; i++) out[v.k[i]] = dec(v.v[i]); return out;
    }
    return undefined;
  }
  // One synchronous call into the render process. The page waits; the
  // render process never calls into the page while it does.
  function call(kind, name, args) {
    var x = new XHR();
    try {
      apply(xopen, x, ['POST', URL, false]);
      apply(xsend, x, [stringify({k: kind, n: name, c: token, a: args})]);
    } catch (e) {
      return undefined;  // the render process is gone
    }
    if (x.status !== 200) return undefined;
    var h = apply(xheader, x, [REPLY]);
    var r = parse(h !== null ? h : x.responseText);
    if (r.o) for (var i = 0; i < r.o.length; i++) {
      if (r.o[i].length > 1) G[r.o[i][0]] = dec(r.o[i][1]);
      else delete G[r.o[i][0]];
    }
    if (r.x) throw new Error(r.x);
    return dec(r.v);
  }
  var bridge = {
    n: function (name, args) {
      var a = [];
      for (var i = 0; i < args.length; i++) a.push(enc(args[i], 0));
      return call('call', name, a);
    },
    created: function () { call('ready', '', []); },
    op: function (op, a, b, c) {
      switch (op) {
        case 'invoke':
          var f = fns[a], list = [];
          if (typeof f !== 'function') return U;
          for (var i = 0; i < c.length; i++) list.push(dec(c[i]));
          return enc(apply(f, dec(b), list), 0);
        case 'get': return enc(G[a], 0);
        case 'set': G[a] = dec(b); return true;
        case 'del': return delete G[a];
        case 'has': return a in G;
        case 'keys': return keysOf(G);
        case 'eval': return enc((0, eval)(a), 0);
      }
      return U;
    }
  };
  // Pages the client does not trust get no bridge, and so no extensions.
  // Whether this is the top document: a blank frame's calls carry its
  // parent's frame.
  token = call('hello', '', [G === G.top]);
  if (typeof token !== 'string' || !token) return;
  Object.defineProperty(G, TOKEN, {value: Object.freeze(bridge), enumerable: false, configurable: false, writable: false});
})();
)JS";

}  // namespace

// The token is placed unescaped inside single-quoted script strings, both here and in the other
// builders, so it must hold no quote, backslash or line break.
std::string BridgeScript(const std::string& token) {
  std::string script = kBridge;
  ReplaceAll(&script, "@TOKEN@", token);
  ReplaceAll(&script, "@URL@", kNativeCallUrl);
  ReplaceAll(&script, "@REPLY@", kNativeReplyHeader);
  return script;
}

// Example with token T: "native function foo(a, b);" becomes "function foo(a, b){return
// globalThis['T'].n('foo',arguments);};", and the whole result is wrapped as
// if(globalThis['T']){...}.
std::string BindNativeFunctions(const std::string& code, const std::string& token) {
  const std::string keyword = "native function";
  std::string out;
  // from marks the end of the text already copied to out; search is where the next keyword lookup
  // starts.
  size_t from = 0, search = 0;
  for (size_t at = code.find(keyword); at != std::string::npos; at = code.find(keyword, search)) {
    // The next lookup moves past this keyword even when the declaration below is skipped, so a bad
    // declaration cannot make the loop find it again.
    search = at + keyword.size();
    size_t p = at + keyword.size();
    while (p < code.size() && isspace(static_cast<unsigned char>(code[p]))) ++p;
    size_t name_start = p;
    while (p < code.size() && (isalnum(static_cast<unsigned char>(code[p])) || code[p] == '_' || code[p] == '$')) ++p;
    // The name is the run of letters, digits, "_" and "$" after the spaces; a keyword followed by
    // anything else gives an empty name.
    std::string name = code.substr(name_start, p - name_start);
    // The first ")" after the name is taken as the end of the parameter list, and everything from
    // the name up to it is kept as written.
    size_t close = code.find(')', p);
    // A skipped declaration leaves from where it was, so its text is copied out unchanged with the
    // next chunk.
    if (name.empty() || close == std::string::npos) continue;
    out += code.substr(from, at - from);
    // Passing the arguments object forwards however many arguments the caller gave; the bridge's n
    // encodes each one before the call.
    out += "function " + name + code.substr(p, close + 1 - p) + "{return globalThis['" + token + "'].n('" + name +
           "',arguments);}";
    // Copying resumes right after ")", and so does the next lookup.
    from = search = close + 1;
    // The declaration's own ";" is left: after a function it is an empty statement.
  }
  // Everything after the last rewritten declaration is copied unchanged.
  out += code.substr(from);
  // Only where the bridge is: in pages of trusted origins.
  return "if(globalThis['" + token + "']){" + out + "\n}";
}

// Does nothing in a page that has no bridge; otherwise the bridge sends its synchronous "ready"
// call.
std::string ContextCreatedScript(const std::string& token) {
  return "(function(){var b=globalThis['" + token + "'];if(b)b.created();})();";
}

// CallPage passes this as the function to run, with the operation name first and up to three
// encoded arguments after it; the bridge's op dispatches on invoke, get, set, del, has, keys or
// eval and returns an encoded value.
std::string PageOperationFunction(const std::string& token) {
  return "function(op,a,b,c){return globalThis['" + token + "'].op(op,a,b,c);}";
}

}  // namespace chromium
