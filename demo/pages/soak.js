// The working-day soak's driver (demo/features/soak.py): only in a console
// opened with "soak=1" in its address. Asks the service for the next
// action and carries it out through the client, one after another.
(function () {
  var query = new URLSearchParams(location.search);
  if (query.get('soak') !== '1' || typeof talvo !== 'object') return;
  var languages = ['zh', 'en', 'zh-tw', 'ja'];
  var words = ['你好，请问发货了吗？', '订单号 20261214 的物流到哪了', '可以开发票吗', '谢谢，再见'];
  var shown = 0;
  function next() {
    var x = new XMLHttpRequest();
    x.open('GET', '/api/soak/next');
    x.onload = function () {
      var step = {};
      try { step = JSON.parse(x.responseText); } catch (e) { step = {action: 'wait'}; }
      setTimeout(next, run(step));
    };
    x.onerror = function () { setTimeout(next, 1000); };
    x.send();
  }
  // Carries out one step; answers how long to wait before the next.
  function run(step) {
    var n = step.n || 0;
    if (step.action === 'notify') {
      var visitor = n % 200;
      talvo.notify('访客 ' + visitor, words[n % words.length], location.origin + '/soak/avatar/' + visitor + '.png',
                   n % 2, n % 99 + 1, function () {}, function () {});
      // Agents answer: balloons do not pile up for ever.
      if (++shown % 20 === 0) talvo.closeAll();
    } else if (step.action === 'page') {
      talvo.openPageInCef(location.origin + '/child.html?from=soak&soak=1', 1,
                          JSON.stringify({width: 480, height: 320, title: '客户资料 ' + n}));
    } else if (step.action === 'reload') {
      talvo.reLoad();
      return 5000;  // the page starts again from its load (and this timer with it)
    } else if (step.action === 'language') {
      talvo.staffLoginLan(languages[n % languages.length]);
    } else {
      return 500;
    }
    return 40;
  }
  next();
})();
