#!/usr/bin/env bash
# Fetches the Japanese phrase model's data: the npm package budoux at a pinned
# version, checked against its pinned published integrity (SHA-512 of the
# tarball). The build embeds only the model data file it holds
# (dist/data/models/ja.js); the tests also run its own parser under node as a
# peer. Idempotent: does nothing when the verified copy is present.
#
# Usage: scripts/fetch-budoux.sh [DEST]   (default: $VELK_DEPS_DIR or ~/.cache/velk)
set -euo pipefail

version=0.10.4
integrity="sha512-pJ/hvOg5laDomwrg6eMWi00M3LwKysraItF6JtkNr0Rkw+vMVfOwOzuNmj20R6NSGG1Qmmg0lZaI9i9pZMstaw=="

root="${1:-${VELK_DEPS_DIR:-$HOME/.cache/velk}}"
dest="$root/budoux-$version"
tarball="$dest/budoux-$version.tgz"

# npm's integrity form: "sha512-" and the base64 SHA-512 of the tarball.
digest() {
  node -e 'const c = require("crypto"), fs = require("fs");
           process.stdout.write("sha512-" + c.createHash("sha512").update(fs.readFileSync(process.argv[1])).digest("base64"))' "$1"
}

if [[ -f "$tarball" && -f "$dest/package/dist/data/models/ja.js" && "$(digest "$tarball")" == "$integrity" ]]; then
  exit 0
fi

command -v npm >/dev/null && command -v node >/dev/null ||
  { echo "fetch-budoux: node and npm are missing (apt-get install nodejs npm)" >&2; exit 1; }
mkdir -p "$dest"
tmp="$(mktemp -d "$dest/.fetch.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
# --ignore-scripts: nothing from the package runs while it is fetched.
(cd "$tmp" && npm pack --ignore-scripts --silent "budoux@$version" >/dev/null)
got="$(digest "$tmp/budoux-$version.tgz")"
if [[ "$got" != "$integrity" ]]; then
  echo "fetch-budoux: budoux-$version.tgz has integrity $got, expected $integrity; not used" >&2
  exit 1
fi
rm -rf "$dest/package"
tar -xzf "$tmp/budoux-$version.tgz" -C "$tmp" --no-same-owner --no-same-permissions package
mv "$tmp/package" "$dest/package"
mv "$tmp/budoux-$version.tgz" "$tarball"
echo "fetch-budoux: budoux $version verified in $dest"
