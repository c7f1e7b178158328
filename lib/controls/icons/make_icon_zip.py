"""Packs SVG icons into one icon-set archive: make_icon_zip.py OUTPUT ICON.svg...

Entries carry the icons' file names, deflated, with a fixed time stamp so that the same
sources always give the same archive."""

import os
import sys
import zipfile


def main():
    output, sources = sys.argv[1], sys.argv[2:]
    os.makedirs(os.path.dirname(output), exist_ok=True)
    temp = output + ".tmp"
    with zipfile.ZipFile(temp, "w", zipfile.ZIP_DEFLATED) as archive:
        for source in sources:
            info = zipfile.ZipInfo(os.path.basename(source), date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(source, "rb") as f:
                archive.writestr(info, f.read())
    os.replace(temp, output)


if __name__ == "__main__":
    main()
