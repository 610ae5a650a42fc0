// The console's security section: a frame of another site (as analytics or
// map widgets are), a link of a scheme no browser shows, a script that
// clicks it itself, and a link to a page of another origin.
(function () {
  var port = location.port;
  var frame = document.createElement('iframe');
  frame.id = 'sec-frame';
  frame.src = 'http://localhost:' + port + '/static/security-frame.html';
  frame.style.cssText = 'width:200px;height:22px;border:1px dashed #c9d4e2';
  document.getElementById('sec-frame-box').appendChild(frame);
  var query = new URLSearchParams(location.search);
  document.getElementById('sec-foreign').href = 'http://localhost:' + port + '/security/probe.html?lang=' +
      encodeURIComponent(query.get('lang') || 'zh') + '&account=' + encodeURIComponent(query.get('account') || '');
  document.getElementById('sec-script-click').onclick = function () {
    document.getElementById('sec-scheme').click();  // made up by the page: opens nothing
  };
})();
