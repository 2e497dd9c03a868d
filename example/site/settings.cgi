t <html><head><title>Settings</title></head><body>
t <form action="settings.cgi" method="post">
c a i <p>Name: <input type="text" name="name" value="%s"></p>
t <p><input type="submit" value="Save"></p>
t </form></body></html>
.
