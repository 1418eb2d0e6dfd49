#!/usr/bin/env python3
"""What went into a release, for scripts/package.

  provenance.py notices MAP SUFFIX DIR
      reads the release link's map, finds the Debian package of every archive and object it took
      code from, and writes DIR/THIRD-PARTY-NOTICES.txt (CRLF, for the zip) and DIR/inside.json
      (the libraries, their packages and licences, and the packages of the toolchain that made
      the program). A library with no entry in LIBRARIES below stops the packaging.
  provenance.py record DIST VERSION COMMIT clean|modified DIR...
      writes DIST/Tavrin-VERSION.buildinfo and DIST/Tavrin-VERSION.spdx.json from the DIRs that
      `notices` wrote, one per download, and the programs in DIST; COMMIT and whether the work
      tree had changes to it are as they were when the build began.

Both outputs depend only on the programs, the commit, SOURCE_DATE_EPOCH and the installed
packages: no clock, no folder name.
"""
import fnmatch
import hashlib
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import time
import uuid

# The code of others that a release link may take, by the archive or object file it comes from.
# `text` names the paragraphs of the owning package's /usr/share/doc/<package>/copyright that
# apply: for a machine-readable file the first pattern of a Files paragraph (its License
# paragraph follows when the Files paragraph has the short name only), for GCC's free-form file
# spans from a first line to a last line. `members` adds paragraphs for the archive members whose
# sources Debian's file lists apart; `spdx` gives the licence expression of GCC's spans.
GCC_TEXT = [("GCC is Copyright (C) 1986", "- libvtv"),
            ("GCC RUNTIME LIBRARY EXCEPTION", "requirements of the license of GCC.")]
GCC_COPYRIGHT = ("GCC is Copyright (C) 1986", "Free Software Foundation, Inc.")
GCC_SPDX = "GPL-3.0-or-later WITH GCC-exception-3.1"
# The members of libmingwex.a compiled from mingw-w64-crt/gdtoa/, the number conversions.
GDTOA = ["dmisc", "dtoa", "g__fmt", "g_dfmt", "g_ffmt", "g_xfmt", "gdtoa", "gethex", "gmisc", "hexnan",
         "misc", "smisc", "strtodg", "strtof", "strtopx", "ulp"]

LIBRARIES = [
    {"name": "libstdc++", "about": "the GNU C++ runtime library",
     "files": ["libstdc++.a"], "text": GCC_TEXT, "copyright": GCC_COPYRIGHT, "spdx": GCC_SPDX},
    {"name": "libgcc", "about": "GCC's support library, its unwinder and start-up code",
     "files": ["libgcc.a", "libgcc_eh.a", "crtbegin.o", "crtend.o"],
     "text": GCC_TEXT, "copyright": GCC_COPYRIGHT, "spdx": GCC_SPDX},
    {"name": "winpthreads", "about": "the POSIX threads of mingw-w64, under the C++ runtime's threads",
     "files": ["libpthread.a", "libwinpthread.a"],
     "text": ["mingw-w64-libraries/winpthreads/*", "mingw-w64-libraries/winpthreads/include/pthread.h"],
     "members": [("*-clock.o", ["mingw-w64-libraries/winpthreads/src/clock.c"]),
                 ("*-nanosleep.o", ["mingw-w64-libraries/winpthreads/src/clock.c"]),
                 ("*-dll_math.o", ["mingw-w64-libraries/winpthreads/src/libgcc/dll_math.c"])]},
    {"name": "mingw-w64 runtime", "about": "start-up code and C library functions of mingw-w64",
     "files": ["crt2.o", "crt2u.o", "libmingw32.a", "libmingwex.a", "libmsvcrt.a", "libmoldname.a"],
     "text": ["*"],
     "members": [("crt2*.o", ["mingw-w64-crt/crt/*"]),
                 ("*_libmingw32_a-*.o", ["mingw-w64-crt/crt/*"]),
                 ("*_libmingwex_a-mingw_matherr.o", ["mingw-w64-crt/crt/*"]),
                 *[(f"*_libmingwex_a-{name}.o", ["mingw-w64-crt/gdtoa/*"]) for name in GDTOA],
                 ("*_libmingwex_a-qnan.o", ["mingw-w64-crt/gdtoa/qnan.c"]),
                 ("*_libmingwex_a-strtodnrp.o", ["mingw-w64-crt/gdtoa/qnan.c"]),
                 # Debian lists the wide-character printf sources as public domain, but they are
                 # the narrow sources compiled once more: their notices are those of the narrow.
                 ("*_libmingwex_a-mingw_pformat*.o", ["mingw-w64-crt/gdtoa/*", "mingw-w64-crt/misc/basename.c"]),
                 ("*_libmingwex_a-mingw_*printf*.o", ["mingw-w64-crt/misc/basename.c"]),
                 ("*_libmingwex_a-basename.o", ["mingw-w64-crt/misc/basename.c"]),
                 ("*_libmingwex_a-dirname.o", ["mingw-w64-crt/misc/basename.c"])]},
    {"name": "mingw-w64 import libraries", "about": "the references to the Windows system libraries",
     "files": ["libkernel32.a", "libuser32.a", "libgdi32.a", "libadvapi32.a", "libcomctl32.a",
               "libshell32.a", "libole32.a", "liboleaut32.a", "libuuid.a", "libcomdlg32.a",
               "libwinspool.a"],
     "text": ["*"]},
]

# Debian's short licence names as SPDX writes them; the rest are quoted in the SPDX document.
SPDX_IDS = {"ZPL-2.1": "ZPL-2.1", "expat": "MIT", "BSD-3-clause": "BSD-3-Clause",
            "BSD-3-clause-Lockless": "BSD-3-Clause"}
NOTICES = "THIRD-PARTY-NOTICES.txt"
TRIPLES = {"win32": "i686-w64-mingw32", "win64": "x86_64-w64-mingw32"}


class Missing(Exception):
    pass


def run(*argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True).stdout


def map_inputs(map_text):
    """(file, member) of every input the link took code from: the archive members the map lists
    as included, and the object files it loaded whole."""
    inputs = []
    section = False
    for line in map_text.splitlines():
        if line.startswith("Archive member included"):
            section = True
            continue
        if section and re.match(r"(Discarded input sections|Memory Configuration|Allocating common symbols)", line):
            section = False
        if section:
            m = re.match(r"(\S.*?\.(?:a|lib))\(([^)]+)\)", line)
            if m:
                inputs.append((m.group(1), m.group(2)))
        m = re.match(r"LOAD (.*\.(?:o|obj))$", line)
        if m:
            inputs.append((m.group(1), os.path.basename(m.group(1))))
    return inputs


def system_inputs(map_text):
    """The inputs from outside the build: every one of them is somebody else's code."""
    return [(path, member) for path, member in map_inputs(map_text) if os.path.isabs(path)]


def owners(paths):
    """The Debian package of each installed file, asked of dpkg in one go; a file that none holds
    stops the packaging."""
    candidates = {}
    for path in paths:
        real = os.path.realpath(path)
        names = [os.path.normpath(path), real] + ([real[4:]] if real.startswith("/usr/") else [])
        candidates[path] = list(dict.fromkeys(names))
    asked = sorted({c for names in candidates.values() for c in names})
    listed = {}
    result = subprocess.run(["dpkg-query", "-S", *asked], capture_output=True, text=True)
    for line in result.stdout.splitlines():
        package, _, name = line.partition(": ")
        if not package.startswith("diversion by"):
            listed.setdefault(name, package.split(", ")[0])
    found = {}
    for path, names in candidates.items():
        for name in names:
            if name in listed:
                found[path] = listed[name]
                break
        else:
            raise Missing(f"{path}: no installed Debian package holds this file")
    return found


def package_info(package):
    fields = run("dpkg-query", "-W", "-f=${Package}\t${Version}\t${Architecture}", package).split("\t")
    return {"package": package, "version": fields[1], "architecture": fields[2]}


def paragraphs(text):
    """The paragraphs of a copyright file: runs of lines between blank lines."""
    result, current = [], []
    for line in text.splitlines():
        if line.strip():
            current.append(line)
        elif current:
            result.append(current)
            current = []
    if current:
        result.append(current)
    return result


def field(paragraph, name):
    """The lines of one field of a machine-readable paragraph, or []."""
    lines = []
    for line in paragraph:
        if lines and line[:1] in (" ", "\t"):
            lines.append(line)
        elif lines:
            break
        elif line.startswith(name + ":"):
            lines.append(line)
    return lines


def machine_readable(copyright_file, key, where):
    """A Files paragraph by its first pattern, with the License paragraphs its short names need:
    (text lines, copyright lines, Debian licence names)."""
    all_paragraphs = paragraphs(copyright_file)
    for paragraph in all_paragraphs:
        files = field(paragraph, "Files")
        if files and files[0].split(":", 1)[1].split()[:1] == [key]:
            break
    else:
        raise Missing(f"{where}: no paragraph 'Files: {key}'")
    lines = list(paragraph)
    licence = field(paragraph, "License")
    names = [n.strip() for n in re.split(r"\s+and\s+", licence[0].split(":", 1)[1].strip())]
    if len(licence) == 1:
        for name in names:
            for standalone in all_paragraphs:
                if standalone[0] == f"License: {name}" and not field(standalone, "Files"):
                    lines += [""] + standalone
                    break
            else:
                raise Missing(f"{where}: no paragraph 'License: {name}'")
    copyright_lines = [line.split(":", 1)[1].strip() if i == 0 else line.strip()
                       for i, line in enumerate(field(paragraph, "Copyright"))]
    return lines, copyright_lines, names


def span(copyright_file, first, last, where):
    lines = copyright_file.splitlines()
    for start, line in enumerate(lines):
        if line.strip().startswith(first):
            for end in range(start, len(lines)):
                if lines[end].strip().startswith(last) or lines[end].strip().endswith(last):
                    return lines[start:end + 1]
            break
    raise Missing(f"{where}: no text from '{first}' to '{last}'")


def libraries_of(map_text, table=LIBRARIES):
    """The libraries the link took code from, each with its inputs, package and texts."""
    by_file = {}
    for library in table:
        for name in library["files"]:
            by_file[name] = library
    found = {}
    for path, member in system_inputs(map_text):
        base = os.path.basename(path)
        library = by_file.get(base)
        if library is None:
            raise Missing(f"{base} ({member}) is linked into Tavrin.exe but has no entry in the "
                          f"third-party table of scripts/provenance.py: add its notices there")
        entry = found.setdefault(library["name"], {"library": library, "files": {}, "keys": []})
        entry["files"].setdefault(path, set()).add(member)
        # Patterns name machine-readable paragraphs; GCC's (first, last) spans need no choosing.
        keys = list(library["text"]) if isinstance(library["text"][0], str) else []
        for pattern, extra in library.get("members", []):
            if fnmatch.fnmatchcase(member, pattern) or fnmatch.fnmatchcase(f"{base}:{member}", pattern):
                keys += extra
        for key in keys:
            if key not in entry["keys"]:
                entry["keys"].append(key)
    result = []
    for library in table:
        entry = found.get(library["name"])
        if entry is None:
            continue
        packages = {}
        held = owners(entry["files"])
        for path in sorted(entry["files"]):
            packages.setdefault(held[path], []).append(path)
        texts, copyright_lines, licences = [], [], []
        for package in packages:
            copyright_path = f"/usr/share/doc/{package}/copyright"
            with open(copyright_path, encoding="utf-8") as f:
                copyright_file = f.read()
            if entry["keys"]:
                for key in entry["keys"]:
                    lines, holders, names = machine_readable(copyright_file, key, copyright_path)
                    texts.append(lines)
                    copyright_lines += [h for h in holders if h not in copyright_lines]
                    licences += [n for n in names if n not in licences]
            else:
                for first, last in library["text"]:
                    texts.append(span(copyright_file, first, last, copyright_path))
                holders = " ".join(s.strip() for s in span(copyright_file, *library["copyright"], copyright_path))
                copyright_lines.append(holders.removeprefix("GCC is "))
        if "spdx" in library:
            expression = library["spdx"]
        else:
            expression = " AND ".join(SPDX_IDS.get(n, "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", n))
                                      for n in licences)
        result.append({
            "name": library["name"], "about": library["about"],
            "packages": [package_info(p) for p in packages],
            "inputs": {os.path.basename(path): sorted(members) for path, members in sorted(entry["files"].items())},
            "licence": expression, "debian_licences": licences,
            "copyright": copyright_lines, "texts": texts,
        })
    return result


def toolchain(triple, map_text):
    """The packages of every tool and file that made the program: the compiler and what it runs,
    the assembler, linker and resource compiler (and the C compiler it preprocesses with), the
    headers the sources read and the archives the link took code from."""
    cxx = shutil.which(f"{triple}-g++-posix")
    files = [cxx, shutil.which(f"{triple}-gcc"), shutil.which(f"{triple}-windres")]
    for program in ("cc1plus", "collect2", "as", "ld"):
        files.append(run(cxx, f"-print-prog-name={program}").strip())
    probe = subprocess.run([cxx, "-std=c++20", "-x", "c++", "-M", "-"], input="#include <windows.h>\n#include <string>\n",
                           check=True, capture_output=True, text=True).stdout
    files += sorted({word for word in probe.replace("\\\n", " ").split() if word.startswith("/")})
    files += sorted({path for path, _ in system_inputs(map_text)})
    return [package_info(p) for p in sorted(set(owners(files).values()))]


def packaging_tools():
    """What else shapes the bytes: CMake and make drive the build, and the zips are deflated by
    this Python's zlib. Debian's packages where Debian installed them, else the versions."""
    import zlib
    with open("/proc/self/maps") as f:
        libz = sorted({line.split()[-1] for line in f if "/libz.so" in line})
    tools = [package_info(p) for p in sorted(set(owners([shutil.which("cmake"), shutil.which("make")] + libz).values()))]
    python = os.path.realpath(sys.executable)
    try:
        tools += [package_info(p) for p in owners([python]).values()]
    except Missing:
        tools.append({"package": "", "version": "", "architecture": "",
                      "note": f"Python {platform.python_version()}, not from a Debian package"})
    tools.append({"package": "", "version": "", "architecture": "",
                  "note": f"Python deflates the zips with zlib {zlib.ZLIB_RUNTIME_VERSION}"})
    return tools


def crlf(lines):
    return "".join(line.rstrip() + "\r\n" for line in lines).encode("utf-8")


def write_notices(map_path, suffix, out_dir, table=LIBRARIES):
    with open(map_path, encoding="utf-8", errors="replace") as f:
        map_text = f.read()
    libraries = libraries_of(map_text, table)
    tools = toolchain(TRIPLES[suffix], map_text)
    lines = [f"Third-party notices: Tavrin.exe ({suffix})", "=" * 40, "",
             "Tavrin.exe is one file: the libraries below, by others, are linked into it. For each",
             "one: where it came from (the Debian package of the build machine's toolchain and its",
             "version), the files the linker took code from, and its copyright and licence as the",
             "Debian package's copyright file gives them.",
             "", "Contents:"]
    lines += [f"  {lib['name']:<28} {lib['licence']}" for lib in libraries]
    for lib in libraries:
        title = f"{lib['name']}: {lib['about']}"
        lines += ["", "", title, "-" * len(title)]
        for p in lib["packages"]:
            lines.append(f"Package:   {p['package']} {p['version']} ({p['architecture']}), Debian")
        for name, members in lib["inputs"].items():
            whole = members == [name]
            lines.append(f"Linked:    {name} ({'whole' if whole else str(len(members)) + ' of its members'})")
        lines.append(f"Licence:   {lib['licence']}")
        for text in lib["texts"]:
            lines += [""] + text
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, NOTICES), "wb") as f:
        f.write(crlf(lines))
    with open(os.path.join(out_dir, "inside.json"), "w", encoding="utf-8") as f:
        json.dump({"suffix": suffix, "libraries": libraries, "toolchain": tools}, f, indent=1, sort_keys=True)


def digest(path, algorithm):
    with open(path, "rb") as f:
        return hashlib.new(algorithm, f.read()).hexdigest()


def debian_release():
    release = {}
    with open("/etc/os-release") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            release[key] = value.strip('"')
    with open("/etc/debian_version") as f:
        point = f.read().strip()
    return release.get("ID", "debian"), release.get("VERSION_CODENAME", ""), point


def purl(p, distro):
    quote = lambda s: re.sub(r"[^A-Za-z0-9.~_-]", lambda m: "%%%02X" % ord(m.group()), s)
    return f"pkg:deb/debian/{quote(p['package'].split(':')[0])}@{quote(p['version'])}?arch={p['architecture']}&distro={distro}"


def write_record(dist, version, commit, modified, dirs):
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    origin, codename, point = debian_release()
    inside = []
    for d in dirs:
        with open(os.path.join(d, "inside.json"), encoding="utf-8") as f:
            inside.append(json.load(f))
    downloads = []
    for item in inside:
        name = f"Tavrin-{version}-{item['suffix']}"
        downloads += [f"{name}.zip", f"{name}/Tavrin.exe"]

    # The build record, in the manner of a Debian .buildinfo.
    out = [f"Format: 1.0", f"Source: Tavrin", f"Version: {version}", f"Commit: {commit}"]
    if modified:
        out.append("Commit-Modified: yes (built with changes not committed)")
    out += [f"Source-Date-Epoch: {epoch}",
            f"Source-Date: {time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(epoch))}",
            f"Build-Origin: {origin}", f"Build-Distribution: {codename}", f"Build-Debian-Version: {point}",
            f"Build-Architecture: {run('dpkg', '--print-architecture').strip()}",
            "Checksums-Sha256:"]
    out += [f" {digest(os.path.join(dist, n), 'sha256')} {os.path.getsize(os.path.join(dist, n))} {n}" for n in downloads]
    union = {}
    for item in inside:
        for p in item["toolchain"]:
            union[p["package"]] = p
        out.append(f"Toolchain-{item['suffix'].capitalize()}:")
        out += [f" {p['package']} (= {p['version']})" for p in item["toolchain"]]
    out.append("Packaging-Tools:")
    for p in packaging_tools():
        if "note" in p:
            out.append(f" {p['note']}")
        else:
            out.append(f" {p['package']} (= {p['version']})")
            union[p["package"]] = p
    out.append("Installed-Build-Depends:")
    names = sorted(union)
    out += [f" {n} (= {union[n]['version']}){',' if i < len(names) - 1 else ''}" for i, n in enumerate(names)]
    out += ["Environment:", f' SOURCE_DATE_EPOCH="{epoch}"',
            "Rebuild:", f" git checkout {commit} && SOURCE_DATE_EPOCH={epoch} scripts/package"]
    with open(os.path.join(dist, f"Tavrin-{version}.buildinfo"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")

    # The SPDX document: each program, and the libraries linked into it.
    distro = f"{origin}-{point}"
    files, packages, relationships, extracted = [], [], [], {}
    for item in inside:
        exe = f"Tavrin-{version}-{item['suffix']}/Tavrin.exe"
        file_id = f"SPDXRef-File-{item['suffix']}-Tavrin.exe"
        files.append({
            "SPDXID": file_id, "fileName": f"./{exe}", "fileTypes": ["BINARY"],
            "checksums": [{"algorithm": "SHA1", "checksumValue": digest(os.path.join(dist, exe), "sha1")},
                          {"algorithm": "SHA256", "checksumValue": digest(os.path.join(dist, exe), "sha256")}],
            "licenseConcluded": "NOASSERTION", "copyrightText": "NOASSERTION",
            "comment": f"Tavrin {version}, {item['suffix']}; in Tavrin-{version}-{item['suffix']}.zip"})
        relationships.append({"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                              "relatedSpdxElement": file_id})
        for lib in item["libraries"]:
            package_id = f"SPDXRef-Package-{item['suffix']}-" + re.sub(r"[^A-Za-z0-9.-]", "-", lib["name"].replace("+", "x"))
            first = lib["packages"][0]
            packages.append({
                "SPDXID": package_id, "name": lib["name"], "versionInfo": first["version"],
                "supplier": "Organization: Debian", "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
                "licenseConcluded": lib["licence"], "licenseDeclared": lib["licence"],
                "copyrightText": "\n".join(lib["copyright"]) or "NOASSERTION",
                "summary": lib["about"],
                "comment": "Linked from " + ", ".join(f"{n} ({len(m)})" for n, m in lib["inputs"].items())
                           + " of " + ", ".join(f"{p['package']} {p['version']}" for p in lib["packages"]),
                "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                                  "referenceLocator": purl(p, distro)} for p in lib["packages"]]})
            relationships.append({"spdxElementId": file_id, "relationshipType": "STATIC_LINK",
                                  "relatedSpdxElement": package_id})
            for name, text in zip(lib["debian_licences"], licence_texts(lib)):
                if name not in SPDX_IDS:
                    ref = "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)
                    extracted[ref] = {"licenseId": ref, "name": name, "extractedText": text}
    content = hashlib.sha256(json.dumps([files, packages], sort_keys=True).encode()).hexdigest()
    document = {
        "spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"Tavrin-{version}",
        "documentNamespace": f"https://spdx.org/spdxdocs/Tavrin-{version}-{uuid.uuid5(uuid.NAMESPACE_URL, content)}",
        "creationInfo": {"created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
                         "creators": ["Tool: Tavrin-scripts-package"],
                         "comment": f"Made by scripts/package at commit {commit}; the time is the commit's (SOURCE_DATE_EPOCH)."},
        "documentDescribes": [f["SPDXID"] for f in files],
        "files": files, "packages": packages, "relationships": relationships,
        "hasExtractedLicensingInfos": [extracted[k] for k in sorted(extracted)],
    }
    with open(os.path.join(dist, f"Tavrin-{version}.spdx.json"), "w", encoding="utf-8", newline="\n") as f:
        json.dump(document, f, indent=2, ensure_ascii=False)
        f.write("\n")


def licence_texts(lib):
    """The text of each Debian licence of a library, as its License paragraph gives it."""
    result = []
    for name in lib["debian_licences"]:
        body = []
        for lines in lib["texts"]:
            for i, line in enumerate(lines):
                if line == f"License: {name}" and not body:
                    for more in lines[i + 1:]:
                        if more[:1] not in (" ", "\t"):
                            break
                        body.append("" if more.strip() == "." else more[1:])
        result.append("\n".join(body) or f"See /usr/share/doc/{lib['packages'][0]['package']}/copyright ({name}).")
    return result


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "notices":
            write_notices(argv[2], argv[3], argv[4])
            return 0
        if len(argv) >= 7 and argv[1] == "record" and argv[5] in ("clean", "modified"):
            write_record(argv[2], argv[3], argv[4], argv[5] == "modified", argv[6:])
            return 0
    except Missing as error:
        print(f"provenance.py: {error}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
