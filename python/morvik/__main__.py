"""python -m morvik ARGS: runs the morvik tool with ARGS (the same
commands: pitch, notes, tune, plot, view, demo, ...), or says where it was
looked for when it is not there."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from . import library_path


def tool_candidates():
    """The places looked at for the tool, in order: MORVIK_TOOL, the build
    tree the library was loaded from, the directory of this interpreter's
    scripts, then the PATH."""
    explicit = os.environ.get("MORVIK_TOOL")
    if explicit:
        return [Path(explicit)]
    name = "morvik.exe" if sys.platform == "win32" else "morvik"
    places = [Path(library_path).parent / "tools" / "morvik" / name, Path(sys.executable).parent / name]
    on_path = shutil.which("morvik")
    if on_path:
        places.append(Path(on_path))
    return places


def main(argv):
    places = tool_candidates()
    for place in places:
        if place.is_file() and os.access(str(place), os.X_OK):
            if sys.platform == "win32":
                return subprocess.call([str(place)] + argv)
            os.execv(str(place), [str(place)] + argv)  # its exit code and signals are the command's own
    if os.environ.get("MORVIK_TOOL"):
        sys.stderr.write("python -m morvik: MORVIK_TOOL names %s, which is not an executable file\n" % places[0])
        return 127
    sys.stderr.write(
        "python -m morvik runs the morvik command-line tool, which is not installed here: looked at %s and the "
        "PATH. Build it (cmake -DMORVIK_BUILD_TOOL=ON, then cmake --build build: build/tools/morvik/morvik) or "
        "install it, or set MORVIK_TOOL to its path. The Python functions (morvik.analyze_file, "
        "morvik.notes_file, ...) work without it.\n" % ", ".join(str(p) for p in places))
    return 127


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
