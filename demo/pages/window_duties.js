// The main window's duties in the demo pages. In the console (section
// "截图、快捷键与离开"): screenshots pasted into the console, the fixed hot
// keys and a page shortcut, the leave-time monitor and network detection,
// with what the client runs in the page for each of them. In the service
// chat: its screenshots pasted into the conversation. A pasted picture is
// shown and reported with its size ("pasted image 200x150 in /main.html").
(function () {
  function $(id) { return document.getElementById(id); }
  function report(text) {
    var x = new XMLHttpRequest();
    x.open('POST', '/api/event'); x.setRequestHeader('Content-Type', 'application/json');
    x.send(JSON.stringify({text: text}));
  }
  function log(text) {
    if ($('log')) {
      var line = document.createElement('div');
      line.className = 'cb';
      line.textContent = new Date().toLocaleTimeString() + '  ' + text;
      $('log').insertBefore(line, $('log').firstChild);
    }
    report(text);
  }

  // Pictures pasted anywhere in the page go into box.
  function showPastedPictures(box) {
    document.addEventListener('paste', function (e) {
      var files = (e.clipboardData && e.clipboardData.files) || [];
      for (var i = 0; i < files.length; i++) {
        if (!/^image\//.test(files[i].type)) continue;
        e.preventDefault();
        var picture = new Image();
        picture.onload = function () {
          log('pasted image ' + this.naturalWidth + 'x' + this.naturalHeight + ' in ' + location.pathname);
        };
        picture.style.maxWidth = '100%';
        picture.style.maxHeight = '120px';
        picture.src = URL.createObjectURL(files[i]);
        if (box.id === 'd-paste') box.textContent = '';
        box.appendChild(picture);
        if (box.scrollHeight) box.scrollTop = box.scrollHeight;
      }
    });
  }

  if (!$('d-paste')) {
    // The service chat: its pictures join the conversation.
    if ($('messages')) showPastedPictures($('messages'));
    return;
  }
  if (window.isclient !== 'true' || typeof talvo !== 'object') return;
  function on(id, f) { $(id).onclick = function () { try { f(); } catch (e) { log('error: ' + e.message); } }; }

  // Run by the client: a capture is on the clipboard and Ctrl+V follows.
  talvo.saveScreenshot = function () { log('saveScreenshot'); $('d-paste').focus(); };
  talvo.staffLeave = function (away) { log('staffLeave ' + away); };
  talvo.backtoChatPanel = function () { log('backtoChatPanel'); };
  talvo.shortcutKeyPress = function (name) { log('shortcutKeyPress ' + name); };
  showPastedPictures($('d-paste'));

  on('d-shot-min', function () { talvo.screenShot(true); log('screenShot true'); });
  on('d-shot', function () { talvo.screenShot(false); log('screenShot false'); });
  on('d-keys', function () {
    talvo.setShortcutkey('screenshot=17,18,65');
    talvo.setShortcutkey('gotoChatPanel=17,18,90');
    talvo.registShortcutKey('accept', '17,13', function (ok) { log('registShortcutKey accept -> ' + ok); });
    log('shortcut keys set');
  });
  on('d-leave', function () { talvo.setLeavetime(60); log('setLeavetime 60'); });
  on('d-leave-close', function () { talvo.closeLeavetimeMonitor(0, 0); log('closeLeavetimeMonitor'); });
  on('d-net-start', function () { talvo.startDetectNetwork(); log('startDetectNetwork'); });
  on('d-net-stop', function () { talvo.stopDetectNetwork(); log('stopDetectNetwork'); });
})();
