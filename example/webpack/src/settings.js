// The settings page: the form stays on the page and says what it would send.
import '@fontsource/inter/latin-400.css';
import './app.css';

document.getElementById('settings').addEventListener('submit', (event) => {
  event.preventDefault();
  const values = new FormData(event.target);
  document.getElementById('saved').textContent = `Saved: ${[...values.values()].join(', ')}`;
});
