// Polls the device for its status every two seconds.
function refresh() {
  var request = new XMLHttpRequest();
  request.onload = function () {
    var fields = this.responseText.split("\n");
    document.getElementById("uptime").textContent = fields[0];
    document.getElementById("temp").textContent = fields[1] + " \u00b0C";
  };
  request.open("GET", "status.cgx");
  request.send();
  setTimeout(refresh, 2000);
}
