#!/bin/sh
# Builds the program in Release with Debian's build flags and makes its Debian package,
# build/morvane_<version>_<arch>.deb, the only .deb left in build/.
set -e
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/packages.sh"
# shellcheck disable=SC2086
"$top/scripts/deps.sh" $BUILD_PACKAGES $PACKAGE_PACKAGES
cd "$top"
# Every hardening flag Debian has, binding symbols at start-up as well.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Its own build folder: the flags differ from the run command's build.
out="$top/build-package"
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$out" -j"$(nproc)"
rm -f "$out"/*.deb
(cd "$out" && cpack -G DEB)
mkdir -p build
rm -f build/*.deb
mv "$out"/morvane_*.deb build/
ls build/morvane_*.deb
