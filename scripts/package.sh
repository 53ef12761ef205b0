#!/usr/bin/env bash
# Builds the Debian package into build/package and checks it: lintian, and the
# desktop entries and AppStream metainfo exactly as the package carries them.
#   scripts/package.sh     then: apt-get install ./build/package/velmor-tools_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n== %s\n' "$*"; }

step "Installing the Debian packages the build and the checks need"
bash scripts/install-deps.sh dpkg-dev file lintian appstream desktop-file-utils

# The package puts the rule where this system's udev reads packaged rules.
# RelWithDebInfo builds like the default preset (GCC 12 at -O3 warns falsely
# about std::string in the copier); CPack strips the programs.
udevdir=$(pkg-config --variable=udevdir udev)
step "Configuring build/package (prefix /usr, udev rules in $udevdir/rules.d)"
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELMOR_UDEV_RULES_DIR="$udevdir/rules.d" \
  -DVELMOR_BUILD_TESTS=OFF -DVELMOR_BUILD_BENCH=OFF -DVELMOR_MAN_PAGES=ON \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now"

step "Building"
cmake --build build/package -j "$(nproc)"

step "Making the package"
rm -f build/package/velmor-tools_*.deb
(cd build/package && cpack -G DEB)
deb=$(ls build/package/velmor-tools_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

step "Checking the desktop entries and metainfo in the package"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb --extract "$deb" "$tree"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
for f in "$tree"/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$f"
done

step "lintian"
lintian --fail-on error --display-info "$deb"

echo "package: $deb"
