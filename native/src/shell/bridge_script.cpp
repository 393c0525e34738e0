#include "shell/bridge_script.hpp"

namespace kelo::shell {
namespace {

// Calls from this script carry no x-kelo-call number: they are not the page's calls and start
// as they come. `fetch` is taken before any page script could replace it.
constexpr const char* kScript = R"JS((() => {
  if (window.top !== window || window.location.origin !== 'kelo://localhost') return;
  const facts = __FACTS__;
  const send = window.fetch.bind(window);
  const call = (name, args) =>
    send('ipc://localhost/' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args || {}),
    }).catch(() => {});
  Object.defineProperty(window, '__KELO_BRIDGE__', {
    value: { os: facts.os },
    writable: false,
    enumerable: false,
    configurable: false,
  });

  // Links that open a new window (target _blank, or Ctrl or Shift held) go to the system's
  // handler when they are http, https, mailto or tel links.
  const external = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find(
      (node) => node instanceof HTMLAnchorElement || node instanceof SVGAElement);
    if (!link) return;
    const href = link instanceof SVGAElement ? link.href.baseVal : link.href;
    if (!href) return;
    const target = link instanceof SVGAElement ? link.target.baseVal : link.target;
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(href, document.baseURI); } catch { return; }
    if (!external.includes(url.protocol)) return;
    event.preventDefault();
    call('plugin:opener|open_url', { url: url.href });
  });

  // Drag regions move the window; their buttons and fields keep their clicks.
  const interactive =
    'button, a, input, textarea, select, label, summary, [role="button"], [role="link"], ' +
    '[role="menuitem"], [role="switch"], [role="tab"], [contenteditable=""], ' +
    '[contenteditable="true"], [data-no-drag]';
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const region = event.target.closest('[data-drag-region]');
    if (!region) return;
    const control = event.target.closest(interactive);
    if (control && region.contains(control)) return;
    if (event.detail === 2) {
      call('plugin:window|internal_toggle_maximize', { label: 'main' });
    } else if (event.detail === 1) {
      call('plugin:window|start_dragging', { label: 'main' });
    }
  });
})();
)JS";

}  // namespace

std::string bridge_script(const nlohmann::json& facts) {
  std::string script(kScript);
  // ensure_ascii keeps U+2028 and U+2029 (line ends in older JavaScript) out of the text.
  const std::string json = facts.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  script.replace(script.find("__FACTS__"), 9, json);
  return script;
}

std::string delivery_script(std::uint32_t channel, std::uint64_t seq, const std::string& json) {
  return "(() => { const b = window.__KELO_BRIDGE__; if (b && typeof b.deliver === 'function') "
         "b.deliver(" +
         std::to_string(channel) + ", " + std::to_string(seq) + ", " + json + "); })();";
}

}  // namespace kelo::shell
