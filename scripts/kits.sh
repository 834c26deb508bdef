#!/usr/bin/env bash
# Makes every release kit from the tree, each from a build of its own:
#
#   orvek-VERSION-win32.zip, orvek-VERSION-win64.zip
#       orvek.dll, orvek.exe, orvek.lib (Microsoft format), liborvek.dll.a,
#       the headers, the CMake package and pkg-config file, README.md,
#       LICENSE, THIRD-PARTY; the layout of `cmake --install`
#   liborvek0_VERSION-REV_amd64.deb     the shared library (liborvek.so.0)
#   liborvek-dev_VERSION-REV_amd64.deb  headers, CMake package, pkg-config
#   orvek_VERSION-REV_amd64.deb         the tool and its manual page
#   orvek-VERSION-*.whl                 the Python package with its library
#
#   kits.sh [OUT-DIR]      (default build/kits; emptied first)
#
# ORVEK_KITS picks a subset ("windows debian wheel"), ORVEK_JOBS the build's
# parallelism. Ends with the list of kits and their sizes.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:-$root/build/kits}")
kits=${ORVEK_KITS:-windows debian wheel}
jobs=${ORVEK_JOBS:-4}
cd "$root"

# The project's version is the one of CMakeLists.txt; the Debian revision
# comes from the packaging's changelog, whose version must agree.
version=$(sed -n 's/^project(orvek VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
debian_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
if [ "${debian_version%-*}" != "$version" ]; then
    echo "kits.sh: packaging/debian/changelog is at $debian_version, the project at $version" >&2
    exit 1
fi

rm -rf "$out"
mkdir -p "$out"

# build NAME [cmake arguments...]: a Release build of the library and the
# tool only, in OUT-DIR/build-NAME.
build() {
    local name=$1
    shift
    echo "=== kits: build $name"
    local log=$out/build-$name.txt
    if ! { cmake -S "$root" -B "$out/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEK_BUILD_TESTS=OFF "$@" &&
           cmake --build "$out/build-$name" -j "$jobs"; } >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "kits.sh: the $name build failed (all of it in $log)" >&2
        exit 1
    fi
}

windows_kit() {
    local width=$1 triplet=$2 stage
    build "$width" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw${width#win}.cmake"
    stage=$out/stage/orvek-$version-$width
    DESTDIR="" cmake --install "$out/build-$width" --prefix "$stage" >/dev/null
    # The notices lie at the top of the kit, where a reader of the zip looks.
    mv "$stage"/share/doc/orvek/* "$stage/"
    rm -rf "$stage/share"
    find "$stage" -name '*.exe' -o -name '*.dll' | xargs "$triplet-strip" --strip-unneeded
    (cd "$out/stage" && zip -q -r -X "$out/orvek-$version-$width.zip" "orvek-$version-$width")
}

# deb_package NAME: DEBIAN/ of the package laid out in debian/NAME, then the
# package itself.
deb_package() {
    local name=$1 package=$out/deb/debian/$1
    (cd "$out/deb" && find "debian/$name" -type f -path '*/usr/*' \( -name '*.so.*' -o -path '*/bin/*' \) \
        -exec dpkg-shlibdeps -T"debian/$name.substvars" -e {} + 2>&1 |
        grep -v "binaries to analyze should already be installed in their package's directory" || true)
    mkdir -p "$package/DEBIAN"
    (cd "$out/deb" && dpkg-gencontrol -p"$name" -cdebian/control -ldebian/changelog -fdebian/files \
        -T"debian/$name.substvars" -P"debian/$name")
    (cd "$package" && find . -type f ! -path './DEBIAN/*' -printf '%P\n' | LC_ALL=C sort | xargs -r md5sum \
        >DEBIAN/md5sums)
    dpkg-deb --root-owner-group -Zxz --build "$package" "$out/" >/dev/null
}

# The package's documentation folder: copyright and changelog as Debian
# wants them, plus any other files given.
deb_docs() {
    local name=$1 docs=$out/deb/debian/$1/usr/share/doc/$1
    shift
    install -d "$docs"
    install -m 644 packaging/debian/copyright "$docs/copyright"
    gzip -9n -c packaging/debian/changelog >"$docs/changelog.Debian.gz"
    chmod 644 "$docs/changelog.Debian.gz"
    for file in "$@"; do install -m 644 "$file" "$docs/"; done
}

debian_kits() {
    local multiarch deb=$out/deb/debian flags=()
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    # Debian's hardening and build flags; the library lands on the default
    # search path, so nothing needs a run path.
    flags=(-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" -DCMAKE_SKIP_INSTALL_RPATH=ON
           -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
           -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
           -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"
           -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now")
    build native "${flags[@]}"
    mkdir -p "$deb"
    cp packaging/debian/control packaging/debian/changelog "$deb/"
    DESTDIR=$deb/liborvek0 cmake --install "$out/build-native" --component runtime >/dev/null
    DESTDIR=$deb/liborvek-dev cmake --install "$out/build-native" --component development >/dev/null
    DESTDIR=$deb/orvek cmake --install "$out/build-native" --component tool >/dev/null
    find "$deb" -type f \( -name '*.so.*' -o -path '*/usr/bin/*' \) -exec \
        strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +
    chmod 644 "$deb"/liborvek0/usr/lib/"$multiarch"/liborvek.so.*
    gzip -9n "$deb/orvek/usr/share/man/man1/orvek.1"

    # The library's symbol version policy: every export is in the version
    # node ORVEK_<major> and has been there since the first release; a host
    # built against this package needs a library at least this old.
    # dpkg-gensymbols writes the file and fails when the library's dynamic
    # symbols differ from it in any way.
    install -d "$deb/liborvek0/DEBIAN"
    {
        echo "liborvek.so.${version%%.*} liborvek0 #MINVER#"
        echo "* Build-Depends-Package: liborvek-dev"
        echo " ORVEK_${version%%.*}@ORVEK_${version%%.*} 0.1.0"
        sed -n "s/^[[:space:]]*\(KT[A-Za-z0-9]*\)[[:space:]]*$/ \1@ORVEK_${version%%.*} 0.1.0/p" src/api/orvek.def
    } >"$deb/liborvek0.symbols"
    (cd "$out/deb" && dpkg-gensymbols -pliborvek0 -Pdebian/liborvek0 -Idebian/liborvek0.symbols -c4 \
        -Odebian/liborvek0/DEBIAN/symbols -e"debian/liborvek0/usr/lib/$multiarch/liborvek.so.$version")
    echo "liborvek ${version%%.*} liborvek0 (>= 0.1.0)" >"$deb/liborvek0/DEBIAN/shlibs"
    echo "activate-noawait ldconfig" >"$deb/liborvek0/DEBIAN/triggers"
    chmod 644 "$deb"/liborvek0/DEBIAN/*

    deb_docs liborvek0 THIRD-PARTY
    deb_docs liborvek-dev
    deb_docs orvek README.md THIRD-PARTY docs/tool.md docs/c-api.md docs/python.md docs/building.md \
        docs/speed.md
    for name in liborvek0 liborvek-dev orvek; do deb_package "$name"; done
}

# pip builds the wheel in the folder it is given and leaves its build files
# there: a copy of the package beside the notices, so the tree stays clean.
# It bundles the library of the Debian kits' build (or builds one), stripped.
wheel_kit() {
    local source=$out/wheel-source library=""
    mkdir -p "$source"
    cp -r python "$source/python"
    rm -rf "$source/python/tests" "$source/python/build"
    cp LICENSE THIRD-PARTY "$source/"
    if [ ! -f "$out/build-native/bin/liborvek.so" ]; then build native; fi
    library=$source/liborvek.so
    strip --strip-unneeded --remove-section=.comment -o "$library" "$(realpath "$out/build-native/bin/liborvek.so")"
    echo "=== kits: wheel"
    # Debian's Python with its setuptools and wheel, not the first python3 on
    # the PATH (ORVEK_PYTHON names another, as for the package's tests).
    ORVEK_LIBRARY=$library "${ORVEK_PYTHON:-/usr/bin/python3}" -m pip wheel "$source/python" --no-build-isolation --no-deps --no-index \
        -w "$out" >"$out/wheel.txt" 2>&1 || { cat "$out/wheel.txt"; exit 1; }
}

for kit in $kits; do
    case $kit in
    windows)
        windows_kit win32 i686-w64-mingw32
        windows_kit win64 x86_64-w64-mingw32
        ;;
    debian) debian_kits ;;
    wheel) wheel_kit ;;
    *) echo "kits.sh: no kit $kit (windows, debian, wheel)" >&2; exit 2 ;;
    esac
done

echo "=== kits in $out"
(cd "$out" && find . -maxdepth 1 -type f \( -name '*.zip' -o -name '*.deb' -o -name '*.whl' \) -printf '%f\n' |
    LC_ALL=C sort | while read -r kit; do printf '%10s  %s\n' "$(stat -c %s "$kit")" "$kit"; done)
