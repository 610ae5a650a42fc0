// Keyboard and mouse in the console as in a browser: a chat box that sends
// on keypress Enter (Shift+Enter breaks the line) as web chat applications
// do, a paragraph to select by dragging, and a key-echo field that records
// every key event (for the end-to-end test, which compares what the client
// records with what Chromium records in its own window for the same keys).
(function () {
  function $(id) { return document.getElementById(id); }
  function post(path, value) {
    var x = new XMLHttpRequest();
    x.open('POST', path); x.setRequestHeader('Content-Type', 'application/json');
    x.send(JSON.stringify(value));
  }
  function report(text) { post('/api/event', {text: text}); }

  // The key echo: one numbered line per key event (requests may overtake one another).
  var echo = $('key-echo');
  if (echo) {
    var source = echo.getAttribute('data-source') || 'client', count = 0;
    var record = function (e) {
      var held = (e.ctrlKey ? 'C' : '') + (e.shiftKey ? 'S' : '') + (e.altKey ? 'A' : '') + (e.metaKey ? 'M' : '') +
                 (e.getModifierState('AltGraph') ? 'G' : '');
      var entry = [e.type, e.key, e.code, e.keyCode, e.which, e.charCode, e.location, e.repeat ? 1 : 0, held];
      post('/api/keys', {source: source, entries: [count++ + '|' + entry.join(' ')]});
    };
    ['keydown', 'keypress', 'keyup'].forEach(function (type) { echo.addEventListener(type, record); });
    // Keys a browser would act on leave the field alone.
    echo.addEventListener('keydown', function (e) {
      if (/^(Tab|Escape|F\d+)$/.test(e.key) || (e.altKey && !e.ctrlKey)) e.preventDefault();
    });
  }

  // The chat box: Enter sends, Shift+Enter is a line break.
  var input = $('chat-input');
  if (input) {
    input.addEventListener('keypress', function (e) {
      if (e.key !== 'Enter' || e.shiftKey) return;
      e.preventDefault();
      var text = input.value.trim();
      if (!text) return;
      var line = document.createElement('div');
      line.textContent = text;
      $('chat-list').appendChild(line);
      input.value = '';
      if (window.reportLayout) window.reportLayout();
      report('chat sent ' + JSON.stringify(text));
    });
    input.addEventListener('input', function () {
      if (input.value.indexOf('\n') >= 0) report('chat line break ' + JSON.stringify(input.value));
    });
  }

  // Selection by dragging: what the mouse selected when it let go.
  var paragraph = $('drag-text');
  if (paragraph) {
    document.addEventListener('mouseup', function () {
      setTimeout(function () {
        var text = String(getSelection());
        if (text) report('selected ' + JSON.stringify(text));
      }, 0);
    });
  }
})();
