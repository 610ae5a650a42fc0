/*
 * Holds the engine's page script as one raw C string. The script looks up a function binding on
 * the global object and quits if the binding is missing. Every report goes through post as a JSON
 * string whose kind is menu, cursor, caret, external or copy, and errors thrown by the binding are
 * swallowed. closest walks up through parentNode and, across shadow roots, through host.
 * isEditable accepts contentEditable elements, enabled writable textareas and enabled writable
 * inputs of the listed text-like types. The listeners share only lastCursor, which limits cursor
 * reports to changes.
 */
#include "chromium/browser/page_script.h"

namespace chromium {

// Context menus are reported one tick later, and only if no listener prevented the default. The
// caret box of an input or textarea is its top-left corner inside padding and border; its height
// is the line height, else 1.2 times the font size, else 16. Elsewhere the caret is the right edge
// of the selection's end. A link whose address is not a web scheme has its click cancelled even
// when untrusted, but only trusted left clicks post it. Such a link is posted as a popup unless
// its target is empty, _self, _top or _parent. Copy and cut send the page's clipboardData text
// when the default was prevented, else the selection.
const char kEnginePageScript[] = R"JS((function () {
  'use strict';
  var binding = globalThis.__talvoEngine;
  if (typeof binding !== 'function') return;
  var post = function (message) { try { binding(JSON.stringify(message)); } catch (e) {} };
  var webSchemes = /^(https?|file|data|blob|about|javascript|chrome-error):/i;

  function closest(node, test) {
    for (var n = node; n; n = n.parentNode || n.host) if (n.nodeType === 1 && test(n)) return n;
    return null;
  }
  function isEditable(el) {
    if (!el || el.nodeType !== 1) return false;
    if (el.isContentEditable) return true;
    var tag = el.tagName;
    if (tag === 'TEXTAREA') return !el.readOnly && !el.disabled;
    if (tag !== 'INPUT') return false;
    var type = (el.type || 'text').toLowerCase();
    return !el.readOnly && !el.disabled &&
        ['text', 'search', 'url', 'tel', 'email', 'password', 'number'].indexOf(type) >= 0;
  }

  // Only what the user did counts: events a page makes up (a.click(),
  // dispatchEvent) have isTrusted false and open, show or copy nothing.
  addEventListener('contextmenu', function (e) {
    if (!e.isTrusted) return;
    var target = e.target;
    var link = closest(target, function (n) { return (n.tagName === 'A' || n.tagName === 'AREA') && n.href; });
    var media = closest(target, function (n) { return /^(IMG|VIDEO|AUDIO)$/.test(n.tagName); });
    var state = {
      kind: 'menu',
      x: e.clientX, y: e.clientY,
      link: link ? String(link.href) : '',
      linkText: link ? String(link.textContent || '').slice(0, 500) : '',
      src: media ? String(media.currentSrc || media.src || '') : '',
      media: media ? media.tagName.toLowerCase() : '',
      selection: String(getSelection ? getSelection() : ''),
      editable: isEditable(target),
      frame: String(location.href),
      title: String((target && target.title) || '')
    };
    // Decided once every listener of the page has run.
    setTimeout(function () { if (!e.defaultPrevented) post(state); }, 0);
  }, false);

  // The pointer's shape: the element's cursor, where 'auto' is a text
  // cursor over editable fields and over selectable text, an arrow elsewhere.
  function overText(e, el) {
    if (getComputedStyle(el).userSelect === 'none' || !document.caretRangeFromPoint) return false;
    var r = document.caretRangeFromPoint(e.clientX, e.clientY);
    var node = r && r.startContainer;
    if (!node || node.nodeType !== 3 || !el.contains(node) || !/\S/.test(node.data)) return false;
    var whole = document.createRange();
    whole.selectNodeContents(node);
    var boxes = whole.getClientRects();
    for (var i = 0; i < boxes.length; i++) {
      var b = boxes[i];
      if (e.clientX >= b.left && e.clientX <= b.right && e.clientY >= b.top && e.clientY <= b.bottom) return true;
    }
    return false;
  }
  var lastCursor = '';
  addEventListener('mousemove', function (e) {
    var el = e.target && e.target.nodeType === 1 ? e.target : null;
    var cursor = el ? getComputedStyle(el).cursor : 'auto';
    if (cursor === 'auto') cursor = isEditable(el) || (el && overText(e, el)) ? 'text' : 'default';
    if (cursor !== lastCursor) { lastCursor = cursor; post({kind: 'cursor', cursor: cursor}); }
  }, true);

  // Where the caret is while an input method composes, for its windows.
  function caret() {
    var el = document.activeElement, box = null;
    if (el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA')) {
      var r = el.getBoundingClientRect(), style = getComputedStyle(el);
      var line = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.2 || 16;
      box = {x: r.left + (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.borderLeftWidth) || 0),
             y: r.top + (parseFloat(style.paddingTop) || 0) + (parseFloat(style.borderTopWidth) || 0), h: line};
    } else {
      var s = getSelection();
      if (s && s.rangeCount) {
        var range = s.getRangeAt(0).cloneRange();
        range.collapse(false);
        var rects = range.getClientRects(), last = rects.length ? rects[rects.length - 1] : range.getBoundingClientRect();
        box = {x: last.right, y: last.top, h: last.height || 16};
      }
    }
    if (box) post({kind: 'caret', x: box.x, y: box.y, h: box.h});
  }
  addEventListener('compositionstart', caret, true);
  addEventListener('compositionupdate', function () { setTimeout(caret, 0); }, true);

  // Links to addresses that only the operating system can open (mailto: and
  // the like) go to the embedder instead of a headless nowhere.
  addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    var link = closest(e.target, function (n) { return (n.tagName === 'A' || n.tagName === 'AREA') && n.href; });
    if (!link || webSchemes.test(link.href)) return;
    e.preventDefault();
    if (!e.isTrusted) return;
    var blank = link.target && link.target !== '_self' && link.target !== '_top' && link.target !== '_parent';
    post({kind: 'external', url: String(link.href), popup: !!blank});
  }, false);

  function copied(e) {
    if (!e.isTrusted) return;
    var text = '';
    if (e.defaultPrevented && e.clipboardData) text = e.clipboardData.getData('text/plain');
    else text = String(getSelection ? getSelection() : '');
    if (text) post({kind: 'copy', text: text});
  }
  addEventListener('copy', copied, false);
  addEventListener('cut', copied, false);
})();)JS";

}  // namespace chromium
