#!/bin/sh
# Serves the page that scripts/build-web.sh built, at http://localhost:PORT/
# (PORT 8080 unless given: scripts/serve-web.sh [PORT]).
set -e
cd "$(dirname "$0")/.."
port="${1:-8080}"
[ -f build-web/page/index.html ] || { echo "No page built: run scripts/build-web.sh first." >&2; exit 1; }
cd build-web/page
exec python3 - "$port" <<'PY'
import http.server, sys

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.data': 'application/octet-stream',
                      '.js': 'text/javascript'}

    def end_headers(self):
        # A rebuilt page is picked up at once; cross-origin isolation gives
        # the page its fine clock.
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
        self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        super().end_headers()

    def log_message(self, *args):
        pass

port = int(sys.argv[1])
server = http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler)
print(f'odemo: serving the page at http://localhost:{port}/ (Ctrl+C stops)', flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
