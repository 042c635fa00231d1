"""The --user UID option of the reference scripts: run as root, the script
first becomes that user (group UID too, no supplementary groups) and so sees
the tree as that user would."""
import os


def arguments_as_user(args: list) -> list:
    """Becomes the user named by --user UID, if given; returns the other
    arguments."""
    args = list(args)
    if "--user" in args:
        at = args.index("--user")
        uid = int(args[at + 1])
        del args[at:at + 2]
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)
    return args
