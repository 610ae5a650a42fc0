// The console's web notifications: the web's own Notification API, as a
// chat application that knows nothing of the client uses it. In the client
// the service's pages get its permission and its balloons.
(function () {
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
  var button = $('b-web-notify');
  if (!button || typeof Notification !== 'function') return;
  var count = 0;
  button.onclick = function () {
    log('web notification permission ' + Notification.permission);
    Notification.requestPermission().then(function (permission) {
      if (permission !== 'granted') { log('web notification refused: ' + permission); return; }
      count++;
      var n = new Notification('访客消息 ' + count, {body: '请问今天能发货吗？', icon: '/static/avatar.svg', tag: 'chat'});
      n.onshow = function () { log('web notification shown ' + count); };
      n.onclick = function () { window.focus(); log('web notification clicked ' + count); };
      n.onclose = function () { log('web notification closed ' + count); };
    });
  };
})();
