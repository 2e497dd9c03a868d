// A pump controller's web UI: three views chosen by the address's #fragment,
// so every view is the one index.html the device serves.
import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import '@fontsource/inter/latin-400.css';
import '@fontsource/inter/latin-700.css';
import './app.css';
import logo from './logo.svg';
import { Status } from './status.jsx';
import { Network } from './network.jsx';
import { About } from './about.jsx';

const views = {
  status: ['Status', Status],
  network: ['Network', Network],
  about: ['About', About],
};

function currentView() {
  const name = location.hash.slice(1);
  return name in views ? name : 'status';
}

function App() {
  const [view, setView] = useState(currentView());
  useEffect(() => {
    const onHash = () => setView(currentView());
    addEventListener('hashchange', onHash);
    return () => removeEventListener('hashchange', onHash);
  }, []);
  const View = views[view][1];
  return (
    <>
      <header>
        <img src={logo} width="48" height="48" alt="" />
        <h1>Pump controller P-20</h1>
      </header>
      <nav>
        {Object.entries(views).map(([name, [title]]) => (
          <a href={`#${name}`} class={name === view ? 'active' : ''}>{title}</a>
        ))}
      </nav>
      <main>
        <View />
      </main>
    </>
  );
}

render(<App />, document.getElementById('app'));
