"""Writing result files as the morvik tool writes them: never under a sound
file's name or over the input, and atomically (a temporary file in the same
folder, renamed over the name once complete), so that a failure leaves
either the old file or nothing, never half a table.
"""
from __future__ import annotations

import os
import stat
import tempfile
from typing import Optional, TextIO, Union

PathOrFile = Union[str, "os.PathLike[str]", TextIO]

# Containers libsndfile may not list, or lists under another name (the
# tool's list); libsndfile's own formats are added when soundfile is there.
_COMMON_SOUND_EXTENSIONS = frozenset((
    "wav", "wave", "aif", "aiff", "aifc", "flac", "ogg", "oga", "opus", "mp1", "mp2", "mp3", "m4a", "aac", "wma",
    "au", "snd", "caf", "w64", "rf64", "voc", "sd2", "mka", "webm", "ape", "wv", "mpc"))


def is_sound_extension(extension: str) -> bool:
    """True for the extension (without the dot, any case) of a sound file."""
    extension = extension.lower()
    if not extension:
        return False
    if extension in _COMMON_SOUND_EXTENSIONS:
        return True
    try:
        import soundfile
    except ImportError:  # pragma: no cover - depends on the interpreter
        return False
    return extension in (name.lower() for name in soundfile.available_formats())


def write_text(path: PathOrFile, text: str, what: str, input_path: Optional[str] = None) -> None:
    """text into path (an open text file is written as it is). what names
    the writer in messages ("to_csv"); input_path, the sound the result was
    made from, is never written over."""
    if hasattr(path, "write"):
        path.write(text)
        return
    name = os.fspath(path)
    extension = os.path.splitext(name)[1][1:]
    if is_sound_extension(extension):
        raise ValueError("%s(%r): .%s is a sound file's extension; a table is not written under it (the tool "
                         "refuses it too): give a name like %r" % (what, name, extension,
                                                                    os.path.splitext(name)[0] + ".csv"))
    if input_path is not None and _same_file(name, input_path):
        raise ValueError("%s(%r): this is the input the result was made from; it is not written over" % (what, name))
    try:
        kind = os.stat(name).st_mode
    except OSError:
        kind = None
    if kind is not None and stat.S_ISDIR(kind):
        raise IsADirectoryError("%s(%r): it is a directory" % (what, name))
    if kind is not None and not stat.S_ISREG(kind):
        # A device or pipe (/dev/stdout, a FIFO) is written as it is: it
        # cannot be replaced by a rename, and must not be.
        with open(name, "w", encoding="ascii", newline="\n") as out:
            out.write(text)
        return
    folder, base = os.path.split(os.path.abspath(name))
    handle, temporary = tempfile.mkstemp(prefix="." + base + ".", dir=folder)
    try:
        # mkstemp makes the file 0600; a result file gets the usual mode.
        mask = os.umask(0)
        os.umask(mask)
        os.fchmod(handle, 0o666 & ~mask)
        with os.fdopen(handle, "w", encoding="ascii", newline="\n") as out:
            handle = None
            out.write(text)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, name)
    except BaseException:
        if handle is not None:
            os.close(handle)
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:  # one of them does not exist
        return os.path.realpath(a) == os.path.realpath(b)
