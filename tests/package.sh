#!/bin/sh
# The Debian package as a user's machine gets it: makes it with scripts/package.sh, then checks
# it with lintian (no error or warning), its desktop entry with desktop-file-validate and its
# software centre metadata with appstreamcli (no error or warning either), what it holds and
# depends on, and that the packaged program tells its version and splits a picture with no
# display. Installing it on a fresh machine is checked outside this script.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh
# shellcheck disable=SC2086
scripts/deps.sh $PACKAGE_CHECK_PACKAGES
scripts/package.sh

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

set -- build/*.deb
[ "$#" -eq 1 ] || fail "build/ holds $# .deb files: $*"
deb="$1"
version="$(dpkg-deb -f "$deb" Version)"
[ "$(basename "$deb")" = "morvane_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "$deb is not named morvane_<version>_<arch>.deb"

echo "== lintian"
lintian --fail-on error,warning --display-info "$deb" || fail "lintian found errors or warnings"

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

echo "== desktop-file-validate"
report="$(desktop-file-validate "$root/usr/share/applications/morvane.desktop" 2>&1)" ||
    fail "the desktop entry is invalid"
[ -z "$report" ] || fail "the desktop entry: $report"

echo "== appstreamcli validate"
metainfo="$root/usr/share/metainfo/org.example.morvane.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "the metainfo is invalid"
# The tree as installed: the launchable names the desktop entry that the package ships.
appstreamcli validate-tree --no-net "$root" || fail "the metainfo does not match the desktop entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"

echo "== contents"
for file in usr/bin/morvane usr/share/man/man1/morvane.1.gz \
    usr/share/doc/morvane/changelog.gz usr/share/doc/morvane/copyright \
    usr/share/icons/hicolor/16x16/apps/morvane.png usr/share/icons/hicolor/32x32/apps/morvane.png \
    usr/share/icons/hicolor/256x256/apps/morvane.png \
    usr/share/bash-completion/completions/morvane; do
    [ -f "$root/$file" ] || fail "the package lacks /$file"
done
depends="$(dpkg-deb -f "$deb" Depends)"
for package in fonts-ipaexfont-gothic qt6-translations-l10n libqt6widgets6 libpng16-16 \
    libjpeg62-turbo libdeflate0; do
    echo "$depends" | grep -q "\\b$package\\b" || fail "the package does not depend on $package"
done

echo "== the packaged program, with no display"
program="$root/usr/bin/morvane"
work="$root/work"
mkdir "$work"
cp resources/morvane-256.png "$work/icon.png"
headless() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 "$program" "$@"
}
said="$(headless --version)" || true
[ "$said" = "morvane $version" ] || fail "morvane --version said \"$said\", not \"morvane $version\""
if headless --grid 2x2 "$work/icon.png"; then
    for tile in 1 2 3 4; do
        [ -f "$work/icon/icon_$tile.png" ] || fail "morvane --grid 2x2 wrote no icon/icon_$tile.png"
    done
else
    fail "morvane --grid 2x2 ended with status $?"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "package: every check passed"
