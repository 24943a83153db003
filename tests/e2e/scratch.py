"""A scratch directory for one test script, removed when the script leaves it."""

import contextlib
import os
import secrets
import shutil


@contextlib.contextmanager
def scratch_dir(prefix):
    """A new directory, readable by its owner only, inside TMPDIR (or /tmp)."""
    path = os.path.join(os.environ.get("TMPDIR") or "/tmp", prefix + secrets.token_hex(6))
    os.mkdir(path, 0o700)
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)
