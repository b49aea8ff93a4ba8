#!/bin/sh
# Makes the Debian packages of a build with dpkg's own tools, as debhelper
# would lay them out:
#   make-packages.sh BUILD OUT PREFIX [LIBDIR [PACKAGE...]]
# BUILD is the build tree; BUILD/packaging/debian holds the configured texts
# of packaging/debian (control, changelog, copyright, PACKAGE.postinst,
# PACKAGE.prerm, PACKAGE.shlibs, PACKAGE.symbols, PACKAGE.lintian-overrides,
# shlibs.local) and
# BUILD/packaging/packages the packages to make, one a line. Each package is
# the install component of its name, installed under PREFIX; every package gets
# the copyright file and the changelog, a package with a shlibs file also the
# ldconfig trigger, a package with a symbols file the symbols of its
# libraries (dpkg-gensymbols); the ELF files are stripped as dh_strip strips
# them; dpkg-shlibdeps finds the dependencies on libraries (in the
# other packages first, then in LIBDIR, where the adapter access library is),
# dpkg-gencontrol writes the control file. The packages go to OUT, every old
# one there is removed; with PACKAGEs, only those are made (every one is laid
# out all the same).
#
# Two runs on one build make the same bytes: every date is that of the
# changelog's latest entry (SOURCE_DATE_EPOCH, which dpkg-deb takes for its
# archives), no file is newer, and dpkg-deb orders the files by name.
set -eu

build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
prefix=$3
libdir=${4:-}
shift $(($# < 4 ? $# : 4))

cd "$build/packaging"
packages=$(cat packages)
made=${*:-$packages}
umask 022
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp)
export SOURCE_DATE_EPOCH
version=$(dpkg-parsechangelog -l debian/changelog -SVersion)

# Strips the ELF files of package $1 as dh_strip does: shared objects of
# every symbol not needed to link, and the sections nothing reads.
strip_elf_files() {
    elf_files "$1" | while read -r file; do
        case $file in
        *.so | *.so.*) strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file" ;;
        *) strip --remove-section=.comment --remove-section=.note "$file" ;;
        esac
    done
}

# The symbols file of package $1, from its template: every symbol its
# libraries export, with the version that brought it; a symbol the template
# does not know yet with the upstream version (no Debian revision), or
# unversioned where the template's dependency is a package other ones
# provide too (libpqd4: the maker's and the simulator), which names no
# version of it.
make_symbols() {
    root=debian/$1
    newest=${version%-*}
    if [ "$(head -n 1 "debian/$1.symbols" | cut -d ' ' -f 2)" != "$1" ]; then
        newest=0
    fi
    dpkg-gensymbols "-p$1" "-P$root" "-v$newest" "-Idebian/$1.symbols" "-O$root/DEBIAN/symbols" -q \
        2>"debian/$1.gensymbols.log" || {
        cat "debian/$1.gensymbols.log" >&2
        exit 1
    }
    chmod 0644 "$root/DEBIAN/symbols"
}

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
    strip_elf_files "$1"
    if [ -f "debian/$1.symbols" ]; then
        make_symbols "$1"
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
    # No file newer than the sources' date (dpkg-deb clamps only the data).
    find "$root" -newermt "@$SOURCE_DATE_EPOCH" -print0 | xargs -0r touch -h -d "@$SOURCE_DATE_EPOCH"
    # One compressor thread: the compressed bytes do not then depend on the
    # machine's processors.
    dpkg-deb --root-owner-group --threads-max=1 --build "$root" "$out" >/dev/null
}

rm -f "$out"/*.deb debian/files
for package in $packages; do
    lay_out "$package"
done
# Every package laid out before any dependency is looked up: each finds the
# libraries of the others with their shlibs files.
for package in $made; do
    build_package "$package"
done
