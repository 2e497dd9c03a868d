import { useEffect, useRef, useState } from 'preact/hooks';

// Fixed readings: the page must look the same on every load.
const flow = [12.1, 12.4, 13.0, 13.8, 14.9, 15.2, 15.0, 14.1, 13.3, 12.8, 12.9, 13.6,
  14.4, 15.7, 16.3, 16.0, 15.1, 14.2, 13.9, 13.1, 12.7, 12.5, 12.2, 12.0];

export function Status() {
  const box = useRef(null);
  const [state, setState] = useState('loading');
  useEffect(() => {
    let chart;
    // The chart library is a chunk of its own, fetched only for this view.
    import('./chart.js')
      .then(({ drawFlow }) => {
        chart = drawFlow(box.current, flow);
        setState('ready');
      })
      .catch(() => setState('failed'));
    return () => chart && chart.destroy();
  }, []);
  return (
    <section>
      <h2>Status</h2>
      <dl>
        <dt>State</dt><dd>Running</dd>
        <dt>Pressure</dt><dd>2.4 bar</dd>
        <dt>Flow</dt><dd>12.0 m³/h</dd>
      </dl>
      <h3>Flow, last 24 hours</h3>
      <div ref={box} class="chart" data-state={state} />
    </section>
  );
}
