// Reports where the page's elements with an id are (page coordinates), so
// that the end-to-end test can click them wherever a layout puts them.
(function () {
  function send() {
    var elements = {};
    document.querySelectorAll('[id]').forEach(function (e) {
      var r = e.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) elements[e.id] = [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
    });
    var x = new XMLHttpRequest();
    x.open('POST', '/api/layout'); x.setRequestHeader('Content-Type', 'application/json');
    x.send(JSON.stringify({page: location.pathname, elements: elements}));
  }
  var timer = 0;
  function later() { clearTimeout(timer); timer = setTimeout(send, 150); }
  window.addEventListener('load', later);
  window.addEventListener('resize', later);
  window.addEventListener('scroll', later, true);  // a scrolling panel moves its elements too
  window.reportLayout = later;
})();
