#!/usr/bin/env python3
"""Writes the small seed archives of the ZIP fuzz target into fuzz/corpus/zip."""
import io
import os
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "corpus", "zip")
os.makedirs(out, exist_ok=True)

text = b"kestrel river stone ember " * 40
methods = {
    "stored": zipfile.ZIP_STORED,
    "deflate": zipfile.ZIP_DEFLATED,
    "bzip2": zipfile.ZIP_BZIP2,
    "lzma": zipfile.ZIP_LZMA,
}
for label, method in methods.items():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression=method) as z:
        z.writestr("dir/", b"")
        z.writestr("dir/a.txt", text)
        z.writestr("b\\c.txt", b"back slash")
        z.writestr("\u043a\u043b\u044e\u0447.txt", b"utf-8 name")
    with open(os.path.join(out, label + ".zip"), "wb") as f:
        f.write(buf.getvalue())

buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", compression=zipfile.ZIP_DEFLATED, allowZip64=True) as z:
    info = zipfile.ZipInfo("big.bin")
    with z.open(info, "w", force_zip64=True) as f:
        f.write(text)
    z.writestr("../evil.txt", b"x")
    z.comment = b"comment"
with open(os.path.join(out, "zip64.zip"), "wb") as f:
    f.write(buf.getvalue())

# Deflate64 has no encoder in Python; 7zz writes one when it is installed.
import shutil
import subprocess
import tempfile

if shutil.which("7zz"):
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "a.txt"), "wb") as f:
            f.write(text + bytes(range(256)) * 4)
        target = os.path.abspath(os.path.join(out, "deflate64.zip"))
        if os.path.exists(target):
            os.remove(target)
        subprocess.run(["7zz", "a", "-tzip", "-mm=Deflate64", target, "a.txt"], cwd=tmp,
                       check=True, stdout=subprocess.DEVNULL)
