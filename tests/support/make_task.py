#!/usr/bin/python3
"""Writes a backup task file (".buj") from a small description, byte for byte as the program
stores one: UTF-16LE with byte-order mark, CR LF line ends, the marker section [Unicode],
Booleans as 1 and 0, double quotes of notes and plain command lines as "#", lists as comma text.

The tests use it so that a run reads a file that our own writer did not make.

    make_task.py DESCRIPTION.json TASK.buj      (a description of "-" is read from stdin)

The description is a JSON object; every member is optional:

  destination       the destination text (placeholders and ":LABEL:/path" as the task holds them)
  ftp               true for an FTP destination (FtpBackup)
  layout            DestMode, 0 to 7
  method            "update", "full", "differential" or "incremental" (ClearDest, UseArch, ArchBit)
  only_arch         OnlyArch
  form              "plain", "gzip" or "zip" (Compress, CompressAsZip)
  no_compress       the extensions copied without compression; [] is stored as "#"
  encrypt           0 off, 1 automatic key length, 2 AES-128, 3 AES-256
  encrypt_names     EncryptFilenames
  password          the encryption password AS STORED (the base-85 text of the stored form);
                    its presence sets FixPassword
  zip_name, zip_default, zip_size
  sync              {"mode": 0-3, "before": bool, "recycler": bool}
  security          {"files": bool, "mode": int, "prefix": str, "suffix": str (stored form)}
  sync_security     {"files": bool, "mode": int, "prefix": str, "dir_suffix": str, "suffix": str}
  timestamp_file, skip_unavailable, delete_source, verify, empty_dirs, scan_dirs,
  display_off, no_volume_check, copy_permissions, creation_time, no_attributes
  log               {"mode": LogFile word, "name": LogName}
  note              the task's note (double quotes stored as "#")
  task_password     TaskPwd AS STORED
  user              {"name": str, "password": str AS STORED}
  encrypt_commands  true: the commands below are given AS STORED (hexadecimal cipher text)
  pre, post         {"command": str, "wait": int, "level": int}
  backup_count      BackupCount
  dir_filters       the lines of section DirFilter
  sources           a list of source directories:
      path, volume, enabled, kind (FileMode), filter, filter_mode, regular, ext_filter,
      ext_filter_mode, ext_regular, time_mode, days, size_mode, min_size, max_size,
      attributes, include (list; sets BackupMode 0), exclude (list), dir_filter (list),
      include_dirs, sub_dirs (list of relative paths), file_count, byte_count, sync_count,
      keys (raw key -> value of this section, written last)
  dir_count         DirCount when it must differ from the number of sources
  section_numbers   the section index of each source when it must differ from 0, 1, 2, ...
  keys              raw key -> value of section Global, written last (a null value drops it)
  sections          raw section -> {key: value}, written after everything else
"""

import json
import sys

METHODS = {
    # method: (ClearDest, UseArch, ArchBit)
    "update": (False, False, False),
    "full": (True, False, True),
    "differential": (True, True, False),
    "incremental": (True, True, True),
}


def text(value):
    """A value as the ini file holds it."""
    if isinstance(value, bool):
        return "1" if value else "0"
    if value is None:
        return ""
    return str(value)


def comma_text(items):
    """The comma text of the program's string lists: items with blanks, commas or quotes are
    enclosed in double quotes, with the quotes inside doubled."""
    if len(items) == 1 and items[0] == "":
        return '""'
    out = []
    for item in items:
        if any(ord(c) <= 32 or c in '",' for c in item):
            out.append('"' + item.replace('"', '""') + '"')
        else:
            out.append(item)
    return ",".join(out)


def quoted_if_blank(value):
    if " " not in value:
        return value
    return '"' + value.replace('"', '""') + '"'


def plain_stored(value):
    return value.replace('"', "#")


class Ini:
    """Sections in the order they were first written, keys in the order of their first write."""

    def __init__(self):
        self.sections = {}

    def put(self, section, key, value):
        keys = self.sections.setdefault(section, {})
        if value is None:
            keys.pop(key, None)
        else:
            keys[key] = text(value)

    def render(self):
        lines = []
        for name, keys in self.sections.items():
            lines.append("[%s]" % name)
            for key, value in keys.items():
                lines.append("%s=%s" % (key, value))
            lines.append("")
        return "\r\n".join(lines) + "\r\n"


def build(desc):
    ini = Ini()
    ini.put("Unicode", "Program", "Quillon")
    ini.put("Unicode", "Version", "6.0")
    g = lambda key, value: ini.put("Global", key, value)

    g("FtpBackup", bool(desc.get("ftp", False)))
    g("Destination", desc.get("destination", ""))
    if "note" in desc:
        g("Note", plain_stored(desc["note"]))
    if "task_password" in desc:
        g("TaskPwd", desc["task_password"])

    layout = int(desc.get("layout", 0))
    g("DestMode", layout)
    clear, use_arch, arch_bit = METHODS[desc.get("method", "update")]
    g("ClearDest", clear)
    g("UseArch", use_arch)
    g("ArchBit", arch_bit)
    g("OnlyArch", bool(desc.get("only_arch", False)))

    form = desc.get("form", "plain")
    if form not in ("plain", "gzip", "zip"):
        raise SystemExit("unknown form: %s" % form)
    g("Compress", form != "plain")
    g("CompressAsZip", form == "zip")
    if "no_compress" in desc:
        g("NoCompTypes", comma_text(desc["no_compress"]) if desc["no_compress"] else "#")

    encrypt = int(desc.get("encrypt", 0))
    g("Encrypt", encrypt)
    g("EncryptFilenames", bool(desc.get("encrypt_names", False)))
    if "password" in desc:
        g("FixPassword", True)
        g("Password", desc["password"])
    else:
        g("FixPassword", False)

    for key, name in (("zip_name", "ZipName"), ("zip_default", "ZipDefault"),
                      ("zip_size", "ZipSize"), ("backup_count", "BackupCount")):
        if key in desc:
            g(name, desc[key])

    sync = desc.get("sync", {})
    g("SyncMode", int(sync.get("mode", 0)))
    g("SyncBefore", bool(sync.get("before", False)))
    g("UseRecycler", bool(sync.get("recycler", False)))

    sec = desc.get("security", {})
    g("BakFiles", bool(sec.get("files", False)))
    g("BakSecMode", int(sec.get("mode", 0)))
    for key, name in (("prefix", "BakPrefix"), ("suffix", "BakSuffix")):
        if key in sec:
            g(name, sec[key])
    ssec = desc.get("sync_security", {})
    g("SyncFiles", bool(ssec.get("files", False)))
    g("SyncSecMode", int(ssec.get("mode", 0)))
    for key, name in (("prefix", "SyncPrefix"), ("dir_suffix", "DirSuffix"),
                      ("suffix", "SyncSuffix")):
        if key in ssec:
            g(name, ssec[key])

    flags = (("timestamp_file", "TimestampFile"), ("skip_unavailable", "SkipUnavailDir"),
             ("delete_source", "DeleteFile"), ("verify", "Verify"), ("empty_dirs", "EmptyDirs"),
             ("scan_dirs", "ScanDirectories"), ("display_off", "AllowDisplayOff"),
             ("no_volume_check", "NoVolumeCheck"), ("copy_permissions", "CopyPermissions"),
             ("creation_time", "CreationTime"), ("no_attributes", "CopyNoAttributes"))
    for key, name in flags:
        if key in desc:
            g(name, bool(desc[key]))

    log = desc.get("log", {})
    if "mode" in log:
        g("LogFile", int(log["mode"]))
    if "name" in log:
        g("LogName", log["name"])

    stored_commands = bool(desc.get("encrypt_commands", False))
    g("EncryptCommands", 1 if stored_commands else 0)
    for key, prefix, level_key in (("pre", "Pre", "PreErrorLevel"),
                                   ("post", "Post", "PostConditions")):
        prog = desc.get(key)
        if not prog:
            continue
        command = prog.get("command", "")
        g(prefix + "Command", command if stored_commands else plain_stored(command))
        g(prefix + "Wait", int(prog.get("wait", 0)))
        g(level_key, int(prog.get("level", 1)))

    user = desc.get("user")
    if user:
        ini.put("User", "Username", user.get("name", ""))
        ini.put("User", "Password", user.get("password", ""))

    masks = desc.get("dir_filters", [])
    ini.put("DirFilter", "Count", len(masks))
    for i, mask in enumerate(masks):
        ini.put("DirFilter", "Mask%03d" % i, quoted_if_blank(mask))

    sources = desc.get("sources", [])
    numbers = desc.get("section_numbers", list(range(len(sources))))
    g("DirCount", int(desc.get("dir_count", len(sources))))
    for number, src in zip(numbers, sources):
        section = "Dir%03d" % number
        s = lambda key, value: ini.put(section, key, value)
        s("Enabled", bool(src.get("enabled", True)))
        s("Source", src.get("path", ""))
        s("Volume", src.get("volume", ""))
        s("FileMode", int(src.get("kind", 0)))
        s("Regular", bool(src.get("regular", False)))
        s("FilterMode", int(src.get("filter_mode", 1 if "filter" in src else 0)))
        s("Filter", src.get("filter", "*.*"))
        s("ExtRegular", bool(src.get("ext_regular", False)))
        s("ExtFilterMode", int(src.get("ext_filter_mode", 1 if "ext_filter" in src else 0)))
        s("ExtFilter", src.get("ext_filter", "*.*"))
        s("TimeMode", int(src.get("time_mode", 0)))
        s("Days", int(src.get("days", 1)))
        s("SizeMode", int(src.get("size_mode", 0)))
        for key, name in (("min_size", "MinSize"), ("max_size", "MaxSize")):
            if key in src:
                s(name, int(src[key]))
        s("Attributes", int(src.get("attributes", 0)))
        # Without an include list every type is backed up: the exclude mode with its list,
        # empty unless given, as the program stores a new source.
        if "include" in src:
            s("BackupMode", 0)
            s("Include", comma_text(src["include"]))
        else:
            s("BackupMode", 1)
            s("Exclude", comma_text(src.get("exclude", [])))
        s("DirFilter", comma_text(src.get("dir_filter", [])))
        s("IncludeDirs", bool(src.get("include_dirs", False)))
        subs = src.get("sub_dirs", [])
        s("SubCount", len(subs))
        for j, sub in enumerate(subs):
            s("SubDir%03d" % j, quoted_if_blank(sub if sub.endswith("/") else sub + "/"))
        # Statistics: a task that was run before has them; without them the entry is rescanned.
        count = int(src.get("file_count", 0))
        size = int(src.get("byte_count", 0))
        s("FileCount", count)
        s("ByteCountH", size >> 32)
        low = size & 0xFFFFFFFF
        s("ByteCountL", low - (1 << 32) if low >= 1 << 31 else low)
        s("SyncCount", int(src.get("sync_count", 0)))
        for key, value in src.get("keys", {}).items():
            s(key, value)

    for key, value in desc.get("keys", {}).items():
        g(key, value)
    for section, keys in desc.get("sections", {}).items():
        for key, value in keys.items():
            ini.put(section, key, value)
    return ini.render()


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    source = sys.stdin if sys.argv[1] == "-" else open(sys.argv[1], encoding="utf-8")
    desc = json.load(source)
    data = b"\xff\xfe" + build(desc).encode("utf-16-le")
    with open(sys.argv[2], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
