export function Network() {
  return (
    <section>
      <h2>Network</h2>
      <form onSubmit={(e) => e.preventDefault()}>
        <label>Address <input name="ip" value="192.168.0.20" /></label>
        <label>Mask <input name="mask" value="255.255.255.0" /></label>
        <label>Gateway <input name="gw" value="192.168.0.1" /></label>
        <label><input type="checkbox" name="dhcp" /> Use DHCP</label>
        <button type="submit">Save</button>
      </form>
    </section>
  );
}
