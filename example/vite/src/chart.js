import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';

// Hours as plain numbers: a time axis would follow the browser's time zone.
export function drawFlow(target, values) {
  const hours = values.map((_, i) => i);
  return new uPlot({
    width: 560,
    height: 220,
    legend: { show: false },
    cursor: { show: false },
    scales: { x: { time: false } },
    axes: [{ label: 'hour' }, { label: 'm³/h' }],
    series: [{}, { stroke: '#0b6e4f', width: 2, fill: 'rgba(11,110,79,0.15)' }],
  }, [hours, values], target);
}
