#!/bin/sh
# The Debian package: cpack builds it from the build folder; it holds the
# program, its module, the tools, the desktop files and the manual page; its
# dependencies are dpkg-shlibdeps' (the libraries the binaries are linked
# against, Qt's among them through the module); apt resolves its install.
# usage: package_check.sh CPACK BUILD_DIR VERSION APP_ID LIBRARY_DIR, in an empty folder of its own
set -eu
cpack=$1
build=$2
version=$3
app=$4
libdir=$5
dir=$PWD
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$dir/out" >cpack.txt 2>&1 || { cat cpack.txt; exit 1; }
deb=$(ls "$dir"/out/velk_"$version"_*.deb)
dpkg-deb --info "$deb" >info.txt
depends=$(sed -n 's/^ Depends: //p' info.txt)
for needed in libc6 libsdl2-2.0-0 libqt6quick6 libstdc++6; do
  echo "$depends" | grep -q "\(^\|, \)$needed[ ,]" || { echo "no $needed in the dependencies"; cat info.txt; exit 1; }
done
grep -q "^ Version: $version$" info.txt || { cat info.txt; exit 1; }
dpkg-deb --contents "$deb" | awk '{ print $6 }' >contents.txt
for file in usr/bin/velk usr/bin/velk-export usr/bin/velk-mkgame "usr/$libdir/velk-markupui.so" \
  "usr/share/applications/$app.desktop" "usr/share/metainfo/$app.metainfo.xml" usr/share/man/man6/velk.6.gz \
  "usr/share/icons/hicolor/256x256/apps/$app.png"; do
  grep -qx "\./$file" contents.txt || { echo "the package lacks $file"; exit 1; }
done
apt-get install --simulate "$deb" >apt.txt 2>&1 || { cat apt.txt; exit 1; }
grep -q "^Inst velk (" apt.txt || { cat apt.txt; exit 1; }
