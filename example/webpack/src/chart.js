// A bar for each of the last hours' flow temperatures, scaled to the box.
export function drawChart(box, values) {
  const top = Math.max(...values);
  for (const value of values) {
    const bar = document.createElement('div');
    bar.style.height = `${Math.round((value / top) * 100)}%`;
    bar.title = `${value} °C`;
    box.append(bar);
  }
}
