; The example site: every file of it, one C source file, and a listing.
index.htm,
settings.cgi,
css/style.css,        // style sheets and scripts are text
js/status.js,
img/logo.gif          /* images are bytes */
TO site.c
PAGEWIDTH(100)
