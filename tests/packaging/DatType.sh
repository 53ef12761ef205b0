#!/bin/sh
# DatType.sh PACKAGING_DIR WORK_DIR: the .dat type reaches the MIME database
# and both desktop entries open such a file.
set -eu
packaging=$1
work=$2
rm -rf "$work"
mkdir -p "$work/packages"
cp "$packaging/velmor-firmware.xml" "$work/packages/"
update-mime-database "$work"
grep -qx '20:application/x-velmor-firmware:\*\.dat' "$work/globs2" ||
    { echo "*.dat is not our type in the database"; exit 1; }
for entry in velmor-update.desktop Tarnwick.desktop; do
    grep -qx 'MimeType=application/x-velmor-firmware;' "$packaging/$entry" ||
        { echo "$entry does not declare the type"; exit 1; }
    grep -q '^Exec=.* %[fF]$' "$packaging/$entry" ||
        { echo "$entry takes no file"; exit 1; }
done
