#!/usr/bin/env bash
# Runs every test of the web page: the page against the stand-in core (no
# build needed), the page's words for the catalog's messages and for the
# cases of documents it must say truly (with the built catalog), and the
# built site against the native program. Exits non-zero on any failure.
# Usage: web/test/run.sh BUILD_WEB_DIR NATIVE_BUILD_DIR
#   D88_SCREENSHOT=PATH also writes a screenshot of the page (e.g. docs/web-page.png)
#   D88_CHROMIUM=PATH   another Chromium than /usr/bin/chromium
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_WEB_DIR NATIVE_BUILD_DIR" >&2
  exit 2
fi
site=$(cd "$1" && pwd)/site
native=$(cd "$2" && pwd)
web=$(cd "$(dirname "$0")/.." && pwd)
cd "$web"

# The pinned playwright-core, installed again whenever the lock file changed.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

failed=0
run() {
  echo "== $*"
  "$@" || failed=1
}
run node test/fake.test.js
run env D88_SITE="$site" node test/catalog.test.js
run env D88_SITE="$site" D88_NATIVE_BUILD="$native" node test/cases.test.js
run env D88_SITE="$site" D88_NATIVE_BUILD="$native" node test/site.test.js
run env D88_SITE="$site" D88_NATIVE_BUILD="$native" node test/app.test.js
if [ "$failed" -ne 0 ]; then
  echo "web tests FAILED" >&2
  exit 1
fi
echo "web tests passed"
