"""The architecture rows of a build (CMake/Architectures.cmake), as the
configure step writes them into the build folder's Architectures.json: name,
title, image, removable-media name, PE machine, status width, conversion
paths, and whether this build makes the image."""
import json
import os


def rows(build):
    with open(os.path.join(build, "Architectures.json")) as f:
        return json.load(f)


def built_images(build):
    """The file names of the images the build makes, x64's Orvane.efi first."""
    return [row["image"] for row in rows(build) if row["built"]]
