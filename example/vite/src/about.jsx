export function About() {
  return (
    <section>
      <h2>About</h2>
      <table>
        <tr><th>Firmware</th><td>2.7.1</td></tr>
        <tr><th>Serial</th><td>P20-004512</td></tr>
        <tr><th>Web UI</th><td>Preact, uPlot, Inter</td></tr>
      </table>
    </section>
  );
}
