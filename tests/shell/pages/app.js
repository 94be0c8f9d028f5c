import { marker } from './module.js';
document.getElementById('status').textContent = marker;
window.moduleLoaded = marker;

// As the front end does: a left press on a drag region moves the window, a double one toggles
// maximize.
document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  if (!event.target.closest('[data-drag]')) return;
  event.preventDefault();
  const op = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
  window.__KESTRAN_INTERNALS__.invoke('plugin:window|' + op, { label: 'main' }).then(() => {
    window.dragCalls = (window.dragCalls ?? 0) + 1;
  });
});
