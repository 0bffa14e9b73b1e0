#!/bin/sh
# Serves the page that scripts/build-web.sh built, at http://localhost:PORT/
# (PORT 8080 unless given: scripts/serve-web.sh [PORT]). A browser that
# takes brotli or gzip gets the file's compressed form made by the build;
# on start it says how much the whole page is, as sent.
set -e
cd "$(dirname "$0")/.."
port="${1:-8080}"
[ -f build-web/page/index.html ] || { echo "No page built: run scripts/build-web.sh first." >&2; exit 1; }
cd build-web/page
exec python3 - "$port" <<'PY'
import http.server, os, sys

COMPRESSED = (('br', '.br'), ('gzip', '.gz'))

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.data': 'application/octet-stream',
                      '.js': 'text/javascript', '.webmanifest': 'application/manifest+json',
                      '.png': 'image/png'}

    def end_headers(self):
        # A rebuilt page is picked up at once; cross-origin isolation gives
        # the page its shared memory and its fine clock.
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
        self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        self.send_header('Vary', 'Accept-Encoding')
        super().end_headers()

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) and self.path.split('?')[0].endswith('/'):
            path = os.path.join(path, 'index.html')
        taken = {t.split(';')[0].strip() for t in self.headers.get('Accept-Encoding', '').split(',')}
        for name, suffix in COMPRESSED:
            if name in taken and os.path.isfile(path + suffix):
                f = open(path + suffix, 'rb')
                st = os.fstat(f.fileno())
                if self.headers.get('If-Modified-Since') == self.date_time_string(st.st_mtime):
                    f.close()
                    self.send_response(304)
                    self.end_headers()
                    return None
                self.send_response(200)
                self.send_header('Content-Type', self.guess_type(path))
                self.send_header('Content-Encoding', name)
                self.send_header('Content-Length', str(st.st_size))
                self.send_header('Last-Modified', self.date_time_string(st.st_mtime))
                self.end_headers()
                return f
        return super().send_head()

    def log_message(self, *args):
        pass

def page_size(suffix):
    total = 0
    for f in os.listdir('.'):
        if f.endswith(('.gz', '.br')) or not os.path.isfile(f):
            continue
        total += os.path.getsize(f + suffix if suffix and os.path.isfile(f + suffix) else f)
    return total

kb = lambda n: f'{n / 1024:.0f} KB'
port = int(sys.argv[1])
server = http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler)
print(f'odemo: serving the page at http://localhost:{port}/ (Ctrl+C stops): '
      f'{kb(page_size(".br"))} with brotli, {kb(page_size(".gz"))} with gzip, '
      f'{kb(page_size(""))} uncompressed', flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
