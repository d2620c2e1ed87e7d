"""A PATH folder for running a script with some programs missing or replaced
by stand-ins: every program of the system's folders, linked, but those
left out, and the stand-in scripts written in their place."""
import os


def program_folder(folder, without=(), scripts=None, sources=("/usr/bin",)):
    """Fills FOLDER: a link to each program of SOURCES not in WITHOUT or
    SCRIPTS (the first folder's, for a name in two), and each of SCRIPTS
    (name: text) as an executable script. Returns FOLDER."""
    scripts = scripts or {}
    os.makedirs(folder, exist_ok=True)
    for source in sources:
        for name in os.listdir(source):
            link = os.path.join(folder, name)
            if name not in without and name not in scripts and not os.path.lexists(link):
                os.symlink(os.path.join(source, name), link)
    for name, text in scripts.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(folder, name), 0o755)
    return folder
