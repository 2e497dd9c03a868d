"""Compares what Chromium asked of the two servers of compare-sites.sh.

    compare_requests.py WORK_DIR SITE_DIR SERVE_URL FILES_URL

Reads WORK_DIR/wpack-serve.log and WORK_DIR/http-server.log while both
servers still run, and checks that
  - the page's own requests were the same paths with the same status from
    both servers, and that wpack-serve answered none of them with 404;
  - a favicon (the href of a <link rel="... icon"> in the site's HTML, or
    /favicon.ico) that Chromium asked of either server gets the same status
    from both when asked again here. Whether headless Chromium fetches the
    favicon at all depends on its timing, not on the server, so favicons are
    kept out of the page's requests.
Writes the page's requests to WORK_DIR/requests.txt.
"""
import html.parser
import os
import re
import sys
import urllib.error
import urllib.parse
import urllib.request


def norm(path):
    """A request path without its query, percent-decoded."""
    return urllib.parse.unquote(path.split('?', 1)[0].split('#', 1)[0])


def parse_serve_log(lines):
    """wpack-serve's log: a heading line, then "STATUS METHOD PATH BYTES..."."""
    requests = set()
    for line in lines[1:]:
        m = re.match(r'(\d{3}) (\S+) (\S+) \d+', line)
        if not m:
            raise ValueError(f'wpack-serve logged an unexpected line: {line}')
        requests.add((m[1], m[2], norm(m[3])))
    return requests


def parse_files_log(lines):
    """python3 -m http.server's log: '... "METHOD PATH HTTP/1.1" STATUS ...'."""
    requests = set()
    for line in lines:
        m = re.search(r'"(\S+) (\S+) HTTP/[\d.]+" (\d{3}) ', line)
        if m:
            requests.add((m[3], m[1], norm(m[2])))
    return requests


class _IconLinks(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        rel = (attrs.get('rel') or '').lower().split()
        if tag == 'link' and any(r.endswith('icon') for r in rel) and attrs.get('href'):
            self.hrefs.append(attrs['href'])


def icon_paths(site_dir):
    """/favicon.ico and every icon link of the site's HTML files, as paths."""
    paths = {'/favicon.ico'}
    for folder, _, names in os.walk(site_dir):
        for name in names:
            if not name.endswith(('.html', '.htm')):
                continue
            file = os.path.join(folder, name)
            page = '/' + os.path.relpath(file, site_dir).replace(os.sep, '/')
            parser = _IconLinks()
            with open(file, encoding='utf-8', errors='replace') as f:
                parser.feed(f.read())
            for href in parser.hrefs:
                url = urllib.parse.urlsplit(urllib.parse.urljoin(page, href))
                if not url.scheme and not url.netloc:
                    paths.add(norm(url.path))
    return paths


def compare(serve, files, icons, status_of):
    """Faults found in the request sets of the two servers ([] when none).

    serve, files: sets of (status, method, path); icons: favicon paths;
    status_of(side, path): the status that side ("serve" or "files") gives
    for path when asked now.
    """
    faults = []
    pages_serve = sorted(' '.join(r) for r in serve if r[2] not in icons)
    pages_files = sorted(' '.join(r) for r in files if r[2] not in icons)
    missing = [r for r in pages_serve if r.startswith('404 ')]
    if missing:
        faults.append('wpack-serve answered 404:\n  ' + '\n  '.join(missing))
    if pages_serve != pages_files:
        import difflib
        faults.append('the servers were asked different things or answered differently:\n' +
                      '\n'.join(difflib.unified_diff(pages_files, pages_serve, 'http.server',
                                                     'wpack-serve', lineterm='')))
    asked = sorted({r[2] for r in serve | files if r[2] in icons})
    for path in asked:
        answers = (status_of('serve', path), status_of('files', path))
        if answers[0] != answers[1]:
            faults.append(f'the favicon {path} gets {answers[0]} from wpack-serve '
                          f'and {answers[1]} from the files')
    return faults, pages_serve


def http_status(url):
    try:
        with urllib.request.urlopen(url, timeout=10) as response:
            response.read()
            return str(response.status)
    except urllib.error.HTTPError as e:
        return str(e.code)


def main(argv):
    work, site, serve_url, files_url = argv[1:5]
    with open(f'{work}/wpack-serve.log') as f:
        try:
            serve = parse_serve_log(f.read().splitlines())
        except ValueError as e:
            sys.exit(f'FAIL: {e}')
    with open(f'{work}/http-server.log') as f:
        files = parse_files_log(f)
    bases = {'serve': serve_url.rstrip('/'), 'files': files_url.rstrip('/')}
    faults, pages = compare(serve, files, icon_paths(site),
                            lambda side, path: http_status(bases[side] + urllib.parse.quote(path)))
    with open(f'{work}/requests.txt', 'w') as f:
        f.write('\n'.join(pages) + '\n')
    if faults:
        sys.exit('FAIL: ' + '\nFAIL: '.join(faults))
    print(f'{len(pages)} distinct requests of the pages answered alike by both servers')


if __name__ == '__main__':
    main(sys.argv)
