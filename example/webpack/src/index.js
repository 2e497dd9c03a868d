// The status page. The chart is a chunk of its own, loaded once the page
// is up; the page says it is ready when the chart is drawn and the web font
// is in, so a screenshot shows the page as a user sees it.
import '@fontsource/inter/latin-400.css';
import './app.css';

const chart = document.getElementById('chart');
import('./chart.js')
  .then(({ drawChart }) => {
    drawChart(chart, [52, 55, 61, 63, 62, 58, 57, 60, 64, 63, 61, 59]);
    return document.fonts.ready;
  })
  .then(() => {
    document.body.dataset.state = 'ready';
  });
