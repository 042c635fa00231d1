#!/usr/bin/env python3
"""spanwick-scan's completion scripts, each loaded by its own shell where
that shell is installed: an option's start completes to the option, a
value with a fixed set of words to those words, and anything else to
folders (never to files). bash through its completion function's own
interface, fish through `complete -C`, zsh typed into an interactive shell
on a pseudo-terminal."""

import argparse
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

failures = []


def check(condition, what, detail=""):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}" + (f"\n  {detail}" if detail else ""))


def bash_offers(script, words, cwd):
    """What the bash completion offers for `words`, the last one being
    completed (bash's own split: "--format=c" is "--format", "=", "c")."""
    program = (
        f"source {script!r}\n"
        f"COMP_WORDS=({' '.join(repr(w) for w in words)})\n"
        f"COMP_CWORD={len(words) - 1}\n"
        "_spanwick_scan\n"
        'printf "%s\\n" "${COMPREPLY[@]}"\n')
    out = subprocess.run(["bash", "--norc", "--noprofile", "-c", program], cwd=cwd,
                         capture_output=True, text=True, timeout=120)
    return [line for line in out.stdout.splitlines() if line], out.stderr


def fish_offers(script, line, cwd):
    program = f"source {script!r}; complete -C {line!r}"
    out = subprocess.run(["fish", "--no-config", "-c", program], cwd=cwd, capture_output=True,
                         text=True, timeout=120)
    return [entry.split("\t")[0] for entry in out.stdout.splitlines() if entry], out.stderr


def zsh_offers(completion_dir, line, cwd, expect):
    """Types `line` and a Tab into an interactive zsh, reading the screen
    until `expect` shows (or a generous deadline passes); returns what it
    showed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.environ["TERM"] = "dumb"
        os.environ["HOME"] = cwd
        os.execvp("zsh", ["zsh", "-f", "-i"])
    shown = b""

    def read_for(seconds, until=None):
        nonlocal shown
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    return
                if not data:
                    return
                shown += data
                if until and until in shown:
                    return

    setup = (f"fpath=({completion_dir} $fpath); autoload -Uz compinit; compinit -u -D; "
             "zstyle ':completion:*' list-prompt ''; echo READY-$((6*7))\n")
    os.write(fd, setup.encode())
    read_for(120, b"READY-42")
    shown = b""
    os.write(fd, line.encode() + b"\t")
    read_for(120, expect.encode())
    os.write(fd, b"\x03exit\n")
    read_for(5)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    return shown.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--completions", required=True)
    args = parser.parse_args()
    completions = os.path.abspath(args.completions)
    ran = 0
    with tempfile.TemporaryDirectory() as tree:
        # A folder and a file that both start with "s": only the folder is
        # offered as a FOLDER.
        os.mkdir(os.path.join(tree, "shares"))
        open(os.path.join(tree, "summary.txt"), "w").close()

        if shutil.which("bash"):
            ran += 1
            script = os.path.join(completions, "spanwick-scan.bash")
            cases = [
                (["spanwick-scan", "--th"], ["--threshold"]),
                (["spanwick-scan", "-"], None),  # every option: checked below
                (["spanwick-scan", "--format", ""], ["tsv", "csv", "jsonl"]),
                (["spanwick-scan", "--format", "=", "c"], ["csv"]),
                (["spanwick-scan", "--format", "="], ["tsv", "csv", "jsonl"]),
                (["spanwick-scan", "-t", ""], []),
                (["spanwick-scan", "s"], ["shares"]),
                (["spanwick-scan", "--", "-"], []),
            ]
            for words, expected in cases:
                offered, err = bash_offers(script, words, tree)
                if expected is None:
                    for option in ["--threshold", "-t", "--format", "--plan", "--help", "--version"]:
                        check(option in offered, f"bash: '-' offers {option}", str(offered))
                else:
                    check(sorted(offered) == sorted(expected), f"bash: {words} offers {expected}",
                          f"offered {offered}; stderr {err}")
        else:
            print("SKIP: bash is not installed")

        if shutil.which("fish"):
            ran += 1
            script = os.path.join(completions, "spanwick-scan.fish")
            cases = [
                ("spanwick-scan --th", ["--threshold"]),
                ("spanwick-scan --format ", ["csv", "jsonl", "tsv"]),
                ("spanwick-scan s", ["shares/"]),
            ]
            for line, expected in cases:
                offered, err = fish_offers(script, line, tree)
                check(sorted(offered) == sorted(expected), f"fish: {line!r} offers {expected}",
                      f"offered {offered}; stderr {err}")
        else:
            print("SKIP: fish is not installed")

        if shutil.which("zsh"):
            ran += 1
            shown = zsh_offers(completions, "spanwick-scan --th", tree, "--threshold")
            check("--threshold" in shown, "zsh: '--th' completes to --threshold", repr(shown[-400:]))
            shown = zsh_offers(completions, "spanwick-scan --format ", tree, "jsonl")
            check("jsonl" in shown and "csv" in shown, "zsh: --format offers its values",
                  repr(shown[-400:]))
            shown = zsh_offers(completions, "spanwick-scan s", tree, "shares/")
            check("shares/" in shown and "summary.txt" not in shown, "zsh: a FOLDER is a folder",
                  repr(shown[-400:]))
        else:
            print("SKIP: zsh is not installed")

    if ran == 0:
        print("SKIP: none of bash, zsh and fish is installed")
        return 77
    print(f"{ran} shells checked, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
