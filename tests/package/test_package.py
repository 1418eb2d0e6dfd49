#!/usr/bin/env python3
"""The downloads as scripts/package leaves them: the notices in each zip against the release
links' maps, the SPDX document and the build record against the files and this machine's
packages, and the sums.

  test_package.py DIST MAP_WIN32 MAP_WIN64

DIST is a folder scripts/package wrote, the maps those of the links that made its programs.
scripts/test runs it after the two packagings.
"""
import glob
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Nothing of the packaging's own scripts is left compiled beside them.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import provenance  # noqa: E402
import release  # noqa: E402

DIST = MAPS = None
TRIPLES = {"win32": "i686-w64-mingw32", "win64": "x86_64-w64-mingw32"}
# What each library's notices must quote, whatever else Debian's copyright file says.
MUST_QUOTE = {
    "libstdc++": ["GCC RUNTIME LIBRARY EXCEPTION", "Version 3.1, 31 March 2009", "Free Software Foundation"],
    "libgcc": ["GCC RUNTIME LIBRARY EXCEPTION", "Version 3.1, 31 March 2009", "Free Software Foundation"],
    "winpthreads": ["Permission is hereby granted, free of charge", "Copyright: 2011-2016 mingw-w64 project",
                    "Copyright: 2010 Lockless Inc.", "Redistribution and use in source and binary forms"],
    "mingw-w64 runtime": ["License: ZPL-2.1", "Copyright: 2009-2016 the mingw-w64 project",
                          "placed in the Public"],
    "mingw-w64 import libraries": ["License: ZPL-2.1"],
}
SPDX_LIST_IDS = {"GPL-3.0-or-later", "GCC-exception-3.1", "MIT", "BSD-3-Clause", "ZPL-2.1"}


def one(pattern):
    found = glob.glob(os.path.join(DIST, pattern))
    assert len(found) == 1, f"{pattern} in {DIST}: {found}"
    return found[0]


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def linked_files(map_text):
    """The names of the archives and objects from outside the build that the map says the link
    took code from: read here without the packaging's own parser."""
    names, section = set(), False
    for line in map_text.splitlines():
        if line.startswith("Archive member included"):
            section = True
        elif line.startswith("Discarded input sections"):
            section = False
        elif section and line.startswith("/"):
            names.add(os.path.basename(line.split("(", 1)[0]))
        if line.startswith("LOAD /") and line.endswith(".o"):
            names.add(os.path.basename(line[5:]))
    return names


def dpkg_owner(path):
    out = subprocess.run(["dpkg-query", "-S", os.path.normpath(path)], capture_output=True, text=True).stdout
    return out.split(":", 1)[0].split(", ")[0] if out else None


def dpkg_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True).stdout


def map_archive_paths(map_text):
    paths = set()
    for line in map_text.splitlines():
        m = re.match(r"(/\S+?\.a)\(", line) or re.match(r"LOAD (/\S+\.o)$", line)
        if m:
            paths.add(m.group(1))
    return paths


def notices_sections(text):
    """{library name: its section's text} of a notices file."""
    sections = {}
    for part in re.split(r"\r\n\r\n\r\n", text)[1:]:
        title = part.split("\r\n", 1)[0]
        sections[title.split(":", 1)[0]] = part
    return sections


def buildinfo():
    fields, name = {}, None
    for line in read(one("Tavrin-*.buildinfo")).splitlines():
        if line.startswith(" "):
            fields[name].append(line[1:])
        else:
            name, _, value = line.partition(": ")
            name = name.rstrip(":")
            fields[name] = [value] if value else []
    return fields


class Notices(unittest.TestCase):
    def test_each_zip_holds_the_program_the_readme_and_the_notices_in_crlf(self):
        readme = read(os.path.join(ROOT, "docs", "ReadMe.txt"))
        self.assertIn("THIRD-PARTY-NOTICES.txt", readme)
        for suffix in TRIPLES:
            with zipfile.ZipFile(one(f"Tavrin-*-{suffix}.zip")) as z:
                self.assertEqual(z.namelist(), ["Tavrin.exe", "ReadMe.txt", "THIRD-PARTY-NOTICES.txt"])
                notices = z.read("THIRD-PARTY-NOTICES.txt")
                self.assertEqual(z.read("Tavrin.exe"), read(one(f"Tavrin-*-{suffix}/Tavrin.exe"), "rb"))
            self.assertNotIn(b"\n", notices.replace(b"\r\n", b""), suffix)
            self.assertTrue(notices.endswith(b"\r\n"), suffix)

    def test_every_library_the_link_took_code_from_has_its_notices(self):
        for suffix, map_path in MAPS.items():
            map_text = read(map_path)
            with zipfile.ZipFile(one(f"Tavrin-*-{suffix}.zip")) as z:
                notices = z.read("THIRD-PARTY-NOTICES.txt").decode("utf-8")
            listed = set(re.findall(r"^Linked: +(\S+) \(", notices, re.M))
            self.assertEqual(listed, linked_files(map_text), suffix)
            sections = notices_sections(notices)
            self.assertEqual(sorted(sections), sorted(MUST_QUOTE), suffix)
            # The formatted output of the C runtime's wide printf converts numbers with gdtoa.
            gdtoa = ["Copyright: 1997-2001 Lucent Technologies"] if "_libmingwex_a-gdtoa.o)" in map_text else []
            for name, phrases in MUST_QUOTE.items():
                for phrase in phrases + (gdtoa if name == "mingw-w64 runtime" else []):
                    self.assertIn(phrase, sections[name], f"{suffix} {name}")
            # Each section names the package that holds its files, at the installed version.
            for path in map_archive_paths(map_text):
                base = os.path.basename(path)
                section = next(s for s in sections.values() if re.search(rf"^Linked: +{re.escape(base)} \(", s, re.M))
                package = dpkg_owner(path)
                self.assertIn(f"Package:   {package} {dpkg_version(package)} ", section, f"{suffix} {base}")

    def test_a_library_without_an_entry_stops_the_packaging_naming_it(self):
        for suffix, map_path in MAPS.items():
            map_text = read(map_path)
            linked = linked_files(map_text)
            self.assertTrue(provenance.libraries_of(map_text))
            for entry in provenance.LIBRARIES:
                mine = linked & set(entry["files"])
                if not mine:
                    continue
                table = [e for e in provenance.LIBRARIES if e is not entry]
                with self.assertRaises(provenance.Missing, msg=f"{suffix}: {entry['name']} left out") as caught:
                    provenance.libraries_of(map_text, table)
                self.assertTrue(any(str(caught.exception).startswith(f"{name} (") for name in mine), str(caught.exception))

    def test_a_library_without_an_entry_fails_the_notices_command(self):
        with tempfile.TemporaryDirectory() as tmp:
            # A map naming one archive member from outside the build that no entry covers.
            fake = os.path.join(tmp, "Tavrin.map")
            with open(fake, "w") as f:
                f.write(read(MAPS["win64"]).replace("/libuser32.a(", "/libnotlisted.a(", 1))
            result = subprocess.run([os.path.join(ROOT, "scripts", "provenance.py"), "notices", fake, "win64", tmp],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("libnotlisted.a", result.stderr)
            self.assertFalse(os.path.exists(os.path.join(tmp, "THIRD-PARTY-NOTICES.txt")))


class Spdx(unittest.TestCase):
    def setUp(self):
        self.doc = json.loads(read(one("Tavrin-*.spdx.json")))

    def test_the_document_has_what_spdx_2_3_requires(self):
        doc = self.doc
        self.assertEqual(doc["spdxVersion"], "SPDX-2.3")
        self.assertEqual(doc["dataLicense"], "CC0-1.0")
        self.assertEqual(doc["SPDXID"], "SPDXRef-DOCUMENT")
        self.assertTrue(doc["name"])
        self.assertRegex(doc["documentNamespace"], r"^[a-z][a-z0-9+.-]*://[^#\s]+$")
        epoch = int(buildinfo()["Source-Date-Epoch"][0])
        self.assertEqual(doc["creationInfo"]["created"], time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)))
        self.assertTrue(doc["creationInfo"]["creators"])
        for creator in doc["creationInfo"]["creators"]:
            self.assertRegex(creator, r"^(Tool|Organization|Person): \S")
        ids = [doc["SPDXID"]] + [e["SPDXID"] for e in doc["files"] + doc["packages"]]
        self.assertEqual(len(ids), len(set(ids)))
        for spdx_id in ids:
            self.assertRegex(spdx_id, r"^SPDXRef-[A-Za-z0-9.-]+$")
        for f in doc["files"]:
            self.assertTrue(f["fileName"])
            self.assertIn("SHA1", [c["algorithm"] for c in f["checksums"]])
        extracted = {e["licenseId"]: e for e in doc.get("hasExtractedLicensingInfos", [])}
        for p in doc["packages"]:
            self.assertTrue(p["name"])
            self.assertTrue(p["downloadLocation"])
            if p.get("filesAnalyzed", True):
                self.assertIn("packageVerificationCode", p)
            for field in ("licenseConcluded", "licenseDeclared"):
                for token in re.findall(r"[A-Za-z0-9.+-]+", p[field]):
                    if token in ("AND", "OR", "WITH"):
                        continue
                    if token.startswith("LicenseRef-"):
                        self.assertTrue(extracted[token]["extractedText"].strip(), token)
                    else:
                        self.assertIn(token, SPDX_LIST_IDS, p["name"])
        for r in doc["relationships"]:
            self.assertIn(r["spdxElementId"], ids)
            self.assertIn(r["relatedSpdxElement"], ids)
        described = {r["relatedSpdxElement"] for r in doc["relationships"] if r["relationshipType"] == "DESCRIBES"}
        self.assertEqual(described, {f["SPDXID"] for f in doc["files"]})

    def test_each_program_has_its_sums_and_the_libraries_of_its_notices(self):
        doc = self.doc
        packages = {p["SPDXID"]: p for p in doc["packages"]}
        for suffix in TRIPLES:
            exe = one(f"Tavrin-*-{suffix}/Tavrin.exe")
            name = "./" + os.path.relpath(exe, DIST)
            entry = next(f for f in doc["files"] if f["fileName"] == name)
            sums = {c["algorithm"]: c["checksumValue"] for c in entry["checksums"]}
            data = read(exe, "rb")
            self.assertEqual(sums["SHA256"], hashlib.sha256(data).hexdigest(), suffix)
            self.assertEqual(sums["SHA1"], hashlib.sha1(data).hexdigest(), suffix)
            linked = {packages[r["relatedSpdxElement"]]["name"]: packages[r["relatedSpdxElement"]]
                      for r in doc["relationships"]
                      if r["spdxElementId"] == entry["SPDXID"] and r["relationshipType"] == "STATIC_LINK"}
            with zipfile.ZipFile(one(f"Tavrin-*-{suffix}.zip")) as z:
                notices = z.read("THIRD-PARTY-NOTICES.txt").decode("utf-8")
            sections = notices_sections(notices)
            self.assertEqual(sorted(linked), sorted(sections), suffix)
            for lib, package in linked.items():
                self.assertIn(f"Licence:   {package['licenseConcluded']}\r\n", sections[lib], f"{suffix} {lib}")
        self.assertEqual(linked["libstdc++"]["licenseConcluded"], "GPL-3.0-or-later WITH GCC-exception-3.1")


class BuildRecord(unittest.TestCase):
    def test_the_record_names_the_commit_the_time_the_release_and_the_files(self):
        fields = buildinfo()
        commit = subprocess.run(["git", "rev-parse", "HEAD"], cwd=ROOT, capture_output=True, text=True).stdout.strip()
        self.assertEqual(fields["Commit"], [commit])
        epoch = int(fields["Source-Date-Epoch"][0])
        # A zip's times are in two-second steps.
        stamp = time.gmtime(max(epoch, 315532800))
        stamp = stamp[:5] + (stamp[5] // 2 * 2,)
        for suffix in TRIPLES:
            with zipfile.ZipFile(one(f"Tavrin-*-{suffix}.zip")) as z:
                for info in z.infolist():
                    self.assertEqual(info.date_time, stamp, info.filename)
        release_fields = dict(line.strip().split("=", 1) for line in read("/etc/os-release").splitlines() if "=" in line)
        self.assertEqual(fields["Build-Distribution"], [release_fields["VERSION_CODENAME"]])
        self.assertEqual(fields["Build-Debian-Version"], [read("/etc/debian_version").strip()])
        checksums = {line.split()[2]: line.split()[0] for line in fields["Checksums-Sha256"]}
        self.assertEqual(len(checksums), 4)
        for name, value in checksums.items():
            self.assertEqual(hashlib.sha256(read(os.path.join(DIST, name), "rb")).hexdigest(), value, name)

    def test_the_record_names_the_versions_dpkg_reports_for_every_tool_and_archive(self):
        fields = buildinfo()
        for suffix, triple in TRIPLES.items():
            listed = {}
            for line in fields[f"Toolchain-{suffix.capitalize()}"]:
                package, version = re.fullmatch(r"(\S+) \(= (\S+)\)", line).groups()
                listed[package] = version
            for package, version in listed.items():
                self.assertEqual(dpkg_version(package), version, package)
            needed = [shutil.which(f"{triple}-g++-posix"), shutil.which(f"{triple}-as"),
                      shutil.which(f"{triple}-ld"), shutil.which(f"{triple}-windres"),
                      os.path.realpath(f"/usr/{triple}/include/windows.h")]
            needed += sorted(map_archive_paths(read(MAPS[suffix])))
            for path in needed:
                self.assertIn(dpkg_owner(path), listed, f"{suffix}: {path}")
        depends = [re.fullmatch(r"(\S+) \(= (\S+)\),?", line).groups() for line in fields["Installed-Build-Depends"]]
        self.assertTrue(depends)
        for package, version in depends:
            self.assertEqual(dpkg_version(package), version, package)


class Sums(unittest.TestCase):
    def test_the_sums_cover_the_six_files_and_check(self):
        names = [line.split("  ", 1)[1] for line in read(os.path.join(DIST, "SHA256SUMS")).splitlines()]
        expected = [os.path.relpath(one(p), DIST) for p in ("Tavrin-*-win32.zip", "Tavrin-*-win32/Tavrin.exe",
                                                            "Tavrin-*-win64.zip", "Tavrin-*-win64/Tavrin.exe",
                                                            "Tavrin-*.buildinfo", "Tavrin-*.spdx.json")]
        self.assertEqual(names, expected)
        result = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=DIST, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_the_comparison_of_two_packagings_names_a_change_in_each_new_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, "dist")
            shutil.copytree(DIST, copy)
            out = io.StringIO()
            stdout, sys.stdout = sys.stdout, out
            try:
                self.assertEqual(release.diff(DIST, copy), 0, out.getvalue())
            finally:
                sys.stdout = stdout
            for pattern in ("Tavrin-*.buildinfo", "Tavrin-*.spdx.json"):
                path = glob.glob(os.path.join(copy, pattern))[0]
                text = read(path)
                with open(path, "w") as f:
                    f.write(text.replace("Tavrin", "Tavrim", 1))
            # The win64 zip again, its notices one letter different.
            zip_path = glob.glob(os.path.join(copy, "Tavrin-*-win64.zip"))[0]
            with zipfile.ZipFile(zip_path) as z:
                entries = {n: z.read(n) for n in z.namelist()}
            entries["THIRD-PARTY-NOTICES.txt"] = entries["THIRD-PARTY-NOTICES.txt"].replace(b"libgcc", b"libgcd", 1)
            os.environ["SOURCE_DATE_EPOCH"] = buildinfo()["Source-Date-Epoch"][0]
            files = []
            for name, data in entries.items():
                files.append(os.path.join(tmp, name))
                with open(files[-1], "wb") as f:
                    f.write(data)
            release.write_zip(zip_path, files)
            out = io.StringIO()
            stdout, sys.stdout = sys.stdout, out
            try:
                different = release.diff(DIST, copy)
            finally:
                sys.stdout = stdout
            self.assertEqual(different, 3, out.getvalue())
            report = out.getvalue()
            self.assertRegex(report, r"\.buildinfo: differs, first at line \d+")
            self.assertRegex(report, r"\.spdx\.json: differs, first at line \d+")
            self.assertRegex(report, r"win64\.zip: differs, first at entry THIRD-PARTY-NOTICES\.txt: line \d+")


if __name__ == "__main__":
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    DIST = os.path.abspath(sys.argv[1])
    MAPS = {"win32": sys.argv[2], "win64": sys.argv[3]}
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
