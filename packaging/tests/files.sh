# shellcheck shell=bash
# What an installation holds, for the packaging tests: one "MODE PATH" line
# per file, PATH relative to the installation prefix, sorted by path.
#   velmora_expected_files "ICON SIZES"
velmora_expected_files() {
    local app_id=org.velmora.velmora size
    {
        echo "755 bin/velmora"
        echo "755 bin/velmora-smf"
        echo "644 share/applications/$app_id.desktop"
        for size in $1; do
            echo "644 share/icons/hicolor/${size}x$size/apps/velmora.png"
        done
        echo "644 share/icons/hicolor/scalable/apps/velmora.svg"
        echo "644 share/man/man1/velmora-smf.1.gz"
        echo "644 share/man/man1/velmora.1.gz"
        echo "644 share/metainfo/$app_id.metainfo.xml"
    } | sort -k2
}
