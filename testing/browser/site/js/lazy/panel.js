// Loaded only when the page asks for it: a bar for each zone.
export function show(target, zones) {
  target.textContent = '';
  for (const zone of zones) {
    const bar = document.createElement('div');
    bar.className = 'bar';
    bar.style.width = `${(zone.celsius - 15) * 40}px`;
    bar.title = zone.name;
    target.appendChild(bar);
  }
}
