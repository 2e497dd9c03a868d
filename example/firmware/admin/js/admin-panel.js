function reboot() { fetch("reboot.cgi", { method: "POST" }); }
