#!/bin/sh
# Makes the Debian packages of a build with dpkg's own tools, as debhelper
# would lay them out:
#   make-packages.sh BUILD OUT PREFIX [LIBDIR]
# BUILD is the build tree; BUILD/packaging/debian holds the configured texts
# of packaging/debian (control, changelog, copyright, PACKAGE.postinst,
# PACKAGE.prerm, PACKAGE.shlibs, PACKAGE.lintian-overrides, shlibs.local) and
# BUILD/packaging/packages the packages to make, one a line. Each package is
# the install component of its name, installed under PREFIX; every package gets
# the copyright file and the changelog, a package with a shlibs file also the
# ldconfig trigger; dpkg-shlibdeps finds the dependencies on libraries (in the
# other packages first, then in LIBDIR, where the adapter access library is),
# dpkg-gencontrol writes the control file. The packages go to OUT, every old
# one there is removed.
set -eu

build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
prefix=$3
libdir=${4:-}

cd "$build/packaging"
packages=$(cat packages)
umask 022

# Lays out the files of package $1 under debian/$1.
lay_out() {
    root=debian/$1
    rm -rf "$root"
    DESTDIR=$PWD/$root cmake --install "$build" --component "$1" --prefix "$prefix" --strip >/dev/null
    doc=$root$prefix/share/doc/$1
    mkdir -p "$doc" "$root/DEBIAN"
    install -m 0644 debian/copyright "$doc/copyright"
    gzip -9n <debian/changelog >"$doc/changelog.Debian.gz"
    if [ -f "debian/$1.lintian-overrides" ]; then
        install -D -m 0644 "debian/$1.lintian-overrides" "$root$prefix/share/lintian/overrides/$1"
    fi
    for script in postinst prerm postrm; do
        if [ -f "debian/$1.$script" ]; then
            install -m 0755 "debian/$1.$script" "$root/DEBIAN/$script"
        fi
    done
    if [ -f "debian/$1.shlibs" ]; then
        install -m 0644 "debian/$1.shlibs" "$root/DEBIAN/shlibs"
        echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
        chmod 0644 "$root/DEBIAN/triggers"
    fi
}

# The ELF files of package $1.
elf_files() {
    find "debian/$1" -path "debian/$1/DEBIAN" -prune -o -type f -print | while read -r file; do
        if [ "$(head -c 4 "$file" | tail -c 3)" = ELF ]; then
            echo "$file"
        fi
    done
}

# Writes the control file and the checksums of package $1, and builds it.
build_package() {
    root=debian/$1
    : >"debian/$1.substvars"
    elves=$(elf_files "$1")
    if [ -n "$elves" ]; then
        search=""
        for other in $packages; do
            search="$search -Sdebian/$other"
        done
        # shellcheck disable=SC2086 # one word each
        dpkg-shlibdeps "-Tdebian/$1.substvars" $search ${libdir:+"-l$libdir"} $elves \
            2>"debian/$1.shlibdeps.log" || {
            cat "debian/$1.shlibdeps.log" >&2
            exit 1
        }
    fi
    dpkg-gencontrol "-p$1" "-P$root" "-Tdebian/$1.substvars" -fdebian/files
    (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort | xargs -r -d '\n' md5sum) \
        >"$root/DEBIAN/md5sums"
    chmod 0644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"
    dpkg-deb --root-owner-group --build "$root" "$out" >/dev/null
}

rm -f "$out"/*.deb debian/files
for package in $packages; do
    lay_out "$package"
done
# Every package laid out before any dependency is looked up: each finds the
# libraries of the others with their shlibs files.
for package in $packages; do
    build_package "$package"
done
