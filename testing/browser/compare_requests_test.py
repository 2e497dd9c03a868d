"""Tests of compare_requests.py: the favicon both ways, and the faults the
comparison exists to find. python3 -m unittest compare_requests_test"""
import os
import tempfile
import unittest

from compare_requests import compare, icon_paths, parse_files_log, parse_serve_log

PAGE = {('200', 'GET', '/'), ('200', 'GET', '/css/site.css'), ('200', 'GET', '/js/main.mjs')}
ICON = ('200', 'GET', '/img/icon.svg')
ICONS = {'/favicon.ico', '/img/icon.svg'}


def answers(serve, files):
    """status_of for compare(): fixed statuses of each side, by path."""
    return lambda side, path: (serve if side == 'serve' else files).get(path, '404')


class Compare(unittest.TestCase):
    def test_a_favicon_fetched_by_one_side_or_both_or_neither_passes(self):
        ok = answers({'/img/icon.svg': '200'}, {'/img/icon.svg': '200'})
        for serve, files in [(PAGE | {ICON}, PAGE), (PAGE, PAGE | {ICON}),
                             (PAGE | {ICON}, PAGE | {ICON}), (PAGE, PAGE)]:
            with self.subTest(serve=len(serve), files=len(files)):
                faults, pages = compare(serve, files, ICONS, ok)
                self.assertEqual(faults, [])
                self.assertEqual(pages, sorted(' '.join(r) for r in PAGE))

    def test_an_undeclared_favicon_ico_missing_on_both_passes(self):
        faults, _ = compare(PAGE | {('404', 'GET', '/favicon.ico')}, PAGE, ICONS, answers({}, {}))
        self.assertEqual(faults, [])

    def test_a_favicon_that_one_server_lacks_fails_whoever_was_asked(self):
        lacking = answers({}, {'/img/icon.svg': '200'})
        for serve, files in [(PAGE | {ICON}, PAGE), (PAGE, PAGE | {ICON})]:
            faults, _ = compare(serve, files, ICONS, lacking)
            self.assertEqual(faults, ['the favicon /img/icon.svg gets 404 from wpack-serve and 200 from the files'])

    def test_the_pages_own_requests_must_match_and_none_be_404(self):
        ok = answers({}, {})
        cases = [
            (PAGE | {('200', 'GET', '/js/lazy/panel.js')}, PAGE, 'asked different things'),
            (PAGE - {('200', 'GET', '/css/site.css')} | {('304', 'GET', '/css/site.css')}, PAGE,
             'answered differently'),
            (PAGE | {('404', 'GET', '/a/x.woff2')}, PAGE | {('404', 'GET', '/a/x.woff2')},
             'wpack-serve answered 404'),
        ]
        for serve, files, fault in cases:
            with self.subTest(fault=fault):
                faults, _ = compare(serve, files, ICONS, ok)
                self.assertIn(fault, '\n'.join(faults))


class Logs(unittest.TestCase):
    def test_both_logs_give_status_method_and_decoded_path_without_query(self):
        serve = parse_serve_log(['Serving 3 files ...', '200 GET /css/site.css?v=3 812 1.2 ms',
                                 '200 GET /img/two%20words.svg 90 0.1 ms'])
        files = parse_files_log(['127.0.0.1 - - [02/Jan/2027 18:00:00] "GET /css/site.css?v=3 HTTP/1.1" 200 -\n',
                                 'a line of its own\n'])
        self.assertEqual(serve, {('200', 'GET', '/css/site.css'), ('200', 'GET', '/img/two words.svg')})
        self.assertEqual(files, {('200', 'GET', '/css/site.css')})
        with self.assertRaises(ValueError):
            parse_serve_log(['Serving ...', 'garbage'])

    def test_icon_paths_resolve_each_pages_icon_links(self):
        with tempfile.TemporaryDirectory() as site:
            os.makedirs(f'{site}/admin')
            with open(f'{site}/index.html', 'w') as f:
                f.write('<link rel="icon" href="img/icon.svg?v=2"><link rel="stylesheet" href="a.css">'
                        '<a href="x.png">')
            with open(f'{site}/admin/index.htm', 'w') as f:
                f.write('<link rel="Shortcut Icon" href="../img/a%20b.png">'
                        '<link rel="apple-touch-icon" href="/touch.png">'
                        '<link rel="icon" href="https://cdn.example/i.png">')
            self.assertEqual(icon_paths(site), {'/favicon.ico', '/img/icon.svg', '/img/a b.png', '/touch.png'})


if __name__ == '__main__':
    unittest.main()
