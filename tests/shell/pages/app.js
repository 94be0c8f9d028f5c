import { marker } from './module.js';
document.getElementById('status').textContent = marker;
window.moduleLoaded = marker;
