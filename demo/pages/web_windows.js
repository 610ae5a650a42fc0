// Console section "网页窗口与在线客服": the link window, page windows and the
// service chat, and what the client tells the console about the chat.
(function () {
  if (window.isclient !== 'true' || typeof talvo !== 'object') return;
  function $(id) { return document.getElementById(id); }
  function log(text) {
    var line = document.createElement('div');
    line.className = 'cb';
    line.textContent = new Date().toLocaleTimeString() + '  ' + text;
    $('log').insertBefore(line, $('log').firstChild);
    var x = new XMLHttpRequest();
    x.open('POST', '/api/event'); x.setRequestHeader('Content-Type', 'application/json');
    x.send(JSON.stringify({text: text}));
  }

  // Run by the client when the service chat has news or changes focus.
  talvo.serviceChatHasNewMsg = function (kind, message, shown, staffInfo, status, inTray) {
    var staff = '';
    try { staff = JSON.parse(staffInfo || '{}').staffNickName || ''; } catch (e) { staff = '?'; }
    log('service new msg ' + kind + ' ' + message + ' | shown=' + shown + ' tray=' + inTray +
        ' status=' + status + ' staff=' + staff);
  };
  talvo.serviceChatFocusStatus = function (focused) { log('service focus ' + focused); };

  $('b-service').onclick = function () {
    talvo.openServiceChat(location.origin + '/service/chat', function () { log('openServiceChat answered'); });
    log('openServiceChat');
  };
  $('b-page-wide').onclick = function () {
    talvo.openPageInCef(location.origin + '/child.html?from=wide', 0, JSON.stringify({width: 5000, height: 360}));
    log('openPageInCef wide');
  };
  $('b-window-open').onclick = function () {
    window.open(location.origin + '/child.html?from=window.open', '_blank');
    log('window.open');
  };
})();
