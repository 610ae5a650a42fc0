// The console's media section: a voice message, the video cache, a log
// request, a picture to copy and a chart to save (a PNG data address).
(function () {
  var inClient = window.isclient === 'true' && typeof talvo === 'object';
  function $(id) { return document.getElementById(id); }
  function log(text, callback) {
    var line = document.createElement('div');
    if (callback) line.className = 'cb';
    line.textContent = new Date().toLocaleTimeString() + '  ' + text;
    $('log').insertBefore(line, $('log').firstChild);
    var x = new XMLHttpRequest();
    x.open('POST', '/api/event'); x.setRequestHeader('Content-Type', 'application/json');
    x.send(JSON.stringify({text: text}));
  }
  function get(path, done) {
    var x = new XMLHttpRequest();
    x.open('GET', path);
    x.onload = function () { try { done(JSON.parse(x.responseText)); } catch (e) { log('error: ' + e.message); } };
    x.send();
  }
  function on(id, f) { $(id).onclick = function () { try { f(); } catch (e) { log('error: ' + e.message); } }; }
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function day(d) { return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()); }

  // A chart drawn in the page, offered as a PNG data address.
  var chart = document.createElement('canvas');
  chart.width = 120; chart.height = 60;
  var g = chart.getContext('2d');
  [20, 45, 30, 55].forEach(function (h, i) { g.fillStyle = '#1f6fd6'; g.fillRect(8 + i * 28, 60 - h, 20, h); });
  $('m-save-chart').href = chart.toDataURL('image/png');

  if (!inClient) return;
  var voice = location.origin + '/media/voice.amr';
  var video = location.origin + '/media/video.mp4';
  function videoState() {
    var cached = talvo.hasCacheVideo(video);
    $('m-video-state').textContent = cached ? '已缓存' : '未缓存';
    log('video cache: ' + (cached || 'not cached'));
  }

  on('b-voice-play', function () {
    talvo.playSoundMsg(voice, function () { log('voice ended', true); });
    log('voice play');
  });
  on('b-voice-stop', function () { talvo.stopPlaySoundMsg(); log('voice stop'); });
  on('b-video-download', function () {
    talvo.downloadVideo(video, function (path) { log('video downloaded ' + path, true); videoState(); });
    log('video download');
  });
  on('b-video-stop', function () { talvo.stopDownloadVideo(video); log('video stop'); });
  on('b-video-state', videoState);
  on('b-logs-request', function () {
    var seen = 0;
    get('/media/uploads', function (before) {
      seen = before.length;
      get('/media/log-request', function (r) {
        var today = new Date(), week = new Date(Date.now() - 6 * 86400000);
        talvo.requestLog(r.companyId, r.staffId, r.token, '1,2,4', day(week), day(today), location.host);
        log('logs requested ' + day(week) + '..' + day(today));
        var tries = 0;
        (function poll() {
          get('/media/uploads', function (list) {
            if (list.length > seen) {
              var u = list[list.length - 1];
              log('logs received ' + u.archive + ' (' + (u.valid ? 'valid zip' : 'broken') + '): ' +
                  (u.entries.map(function (e) { return e[0] + ' ' + e[1]; }).join(', ') || 'no files'), true);
            } else if (++tries < 60) {
              setTimeout(poll, 1000);
            } else {
              log('logs did not arrive');
            }
          });
        })();
      });
    });
  });
  videoState();
})();
