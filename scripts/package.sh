#!/usr/bin/env bash
# Builds the two packages, each from a build of its own, into build-package/packages/:
#   lumora_<version>-<revision>_<arch>.deb  Debian 12, programs in /usr/lib/lumora and commands
#                                   in /usr/bin, built with Debian's hardening flags, no
#                                   self-update (the package manager updates it)
#   Lumora-<version>-portable.tar.gz  the programs side by side with a start script, self-update
#                                   on, for any folder one may write
# Further arguments go to both configurations, e.g. the site's hosts:
#   scripts/package.sh -DLUMORA_CATALOGUE_HOST=books.example:80 ...
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

out=build-package
packages=$PWD/$out/packages
mkdir -p "$packages"
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMORA_BUILD_TESTS=OFF
        -DLUMORA_BUILD_BENCH=OFF "$@")
programs=(Lumora Lumora-single lumora-harvest lumora_icons lumora_package_files)

# Debian's flags for a package: fortified functions, stack protection, read-only relocations
# bound at start (CMake reads no CPPFLAGS, so the preprocessor's go with the compiler's).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
hardened=(-DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
          -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)")
cmake -S . -B "$out/deb" "${common[@]}" "${hardened[@]}" -DLUMORA_SELF_UPDATE=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr > /dev/null
cmake --build "$out/deb" -j2 --target "${programs[@]}"
(cd "$out/deb" && cpack -G DEB -B "$packages" > /dev/null)

cmake -S . -B "$out/portable" "${common[@]}" -DLUMORA_SELF_UPDATE=ON > /dev/null
cmake --build "$out/portable" -j2 --target Lumora Lumora-single lumora-harvest lumora-updater
(cd "$out/portable" && cpack -G TGZ -B "$packages" > /dev/null)

rm -rf "$packages/_CPack_Packages"
ls -l "$packages"
