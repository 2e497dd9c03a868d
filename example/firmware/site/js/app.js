// Polls the status every second.
function poll() {
  fetch("api/status.cgi").then(function (r) { return r.text(); })
    .then(function (t) { document.getElementById("flow").textContent = t; });
}
setInterval(poll, 1000);
