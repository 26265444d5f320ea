#include "link_interceptor.hpp"

namespace orv::plugins {

// Listens on the window in the bubbling phase, so a page handler that already
// prevented the default wins. The text between the markers is tested as it stands.
std::string_view link_interceptor_script() {
    return R"js(
(function () {
  var opened = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = typeof e.composedPath === 'function' ? e.composedPath() : [];
    var a = null;
    for (var i = 0; i < path.length; i++) {
      var n = path[i];
      if (n && typeof n.nodeName === 'string' && n.nodeName.toUpperCase() === 'A') { a = n; break; }
    }
    if (!a) return;
    var href = a.getAttribute('href');
    if (!href) return;
    if (a.getAttribute('target') !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    var url;
    try { url = new URL(href, document.baseURI); } catch (_) { return; }
    if (opened.indexOf(url.protocol) === -1) return;
    e.preventDefault();
    var shell = window.__ORVENDAL_SHELL__;
    if (!shell) return;
    shell.invoke('plugin:opener|open_url', { url: url.href }).catch(function (err) {
      console.warn('[opener] link not opened:', err);
    });
  });
})();
)js";
}

}  // namespace orv::plugins
