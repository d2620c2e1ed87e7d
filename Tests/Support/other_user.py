"""A command run as another user, whom a file's or a folder's mode binds:
root may write anywhere, so a suite run as root runs such a command as nobody
(setpriv); run as any other user, the suite's own user is bound already."""
import os

ROOT = os.geteuid() == 0
OTHER_USER = 65534  # nobody


def as_user(command):
    """The command as OTHER_USER when the suite runs as root, else as it is."""
    if ROOT:
        return ["setpriv", f"--reuid={OTHER_USER}", f"--regid={OTHER_USER}", "--clear-groups"] + command
    return command
