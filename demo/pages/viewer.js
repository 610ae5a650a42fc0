// The console's "pictures and video" section: opens the conversation's media
// in the viewer and writes the viewer's settings.
(function () {
  if (!(window.isclient === 'true' && typeof talvo === 'object')) return;
  function $(id) { return document.getElementById(id); }
  function report(text) {
    var x = new XMLHttpRequest();
    x.open('POST', '/api/event'); x.setRequestHeader('Content-Type', 'application/json');
    x.send(JSON.stringify({text: text}));
    var line = document.createElement('div');
    line.textContent = new Date().toLocaleTimeString() + '  ' + text;
    var log = $('log');
    if (log) log.insertBefore(line, log.firstChild);
  }
  var base = location.origin + '/viewer/';
  $('b-viewer').onclick = function () {
    talvo.viewImageAndVideo([
      {url: base + 'photo-1.jpg', type: '1'},
      {url: base + 'photo-2.jpg', type: '1'},
      {url: base + 'photo-3.jpg', type: '1'},
      {url: base + 'picture?id=7', type: '9'},
      {url: base + 'clip.mp4', type: '5'}
    ], 0);
    report('viewer opened with 4 pictures and a video');
  };
  $('b-viewer-config').onclick = function () {
    talvo.setImageViewToolConfig({
      '1': '1',
      '2': '全屏;退出全屏;静音;取消静音;播放;暂停;缩小;放大;原始大小;向右翻转;下载;置顶;取消置顶;Talvo 会话图片',
      '3': 'Talvo',
      '4': 'Talvo media',
      '5': '1'
    });
    report('viewer settings written');
  };
})();
