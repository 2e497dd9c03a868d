// The page's script: fills in the zones, then fetches the panel's module only
// when it is needed, and marks the page ready once font and module are in.
import { zones } from './zones.js';

const list = document.getElementById('zones');
for (const zone of zones) {
  const item = document.createElement('li');
  item.textContent = `${zone.name}: ${zone.celsius} \u00b0C`;
  if (zone.celsius > 21) item.className = 'warm';
  list.appendChild(item);
}

Promise.all([document.fonts.load('18px "Site Serif"'), import('./lazy/panel.js')])
  .then(([faces, panel]) => {
    panel.show(document.getElementById('panel'), zones);
    document.documentElement.dataset.ready = faces.length ? 'yes' : 'no-font';
  })
  .catch((e) => { document.documentElement.dataset.ready = `failed ${e}`; });
