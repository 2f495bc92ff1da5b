#!/usr/bin/python3
"""Which DLLs the built programs import, read from the PE files themselves.

Usage: import_tables.py <bin dir>

Every program must import directly only Windows' known DLLs, which Windows always loads from the
system folder; any other DLL has to come through the delay-load table, bound after the program has
restricted its DLL search to the system folder. Exits 1 with the offending names otherwise.
"""
import struct
import sys
from pathlib import Path

PROGRAMS = [
    "TorvanelDevelopmentTool-Setup-5.1.7.exe",
    "TorvanelDevelopmentTool.exe",
    "TorvanelDevelopmentToolUpdater.exe",
    "TorvanelDevelopmentToolUpdater-next.exe",
    "Uninstall.exe",
    "termspawn.exe",
    "ftpseal.exe",
]

# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs of Windows 10 and 11 (the ones a
# program of ours could import), plus kernel32's own core.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "gdi32.dll", "gdiplus.dll",
    "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll", "kernelbase.dll",
}

# Loaded on demand, from the system folder only.
ON_DEMAND = ["winhttp.dll", "comctl32.dll", "crypt32.dll", "netapi32.dll"]


class PeFile:
    def __init__(self, data: bytes):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        sections = struct.unpack_from("<H", data, pe + 6)[0]
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            raise ValueError("not a PE32+ file")
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i) for i in range(16)]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            vsize, vaddr, rsize, raddr = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((vaddr, max(vsize, rsize), raddr))

    def offset(self, rva: int) -> int:
        for vaddr, size, raddr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raddr
        raise ValueError(f"RVA 0x{rva:x} outside every section")

    def text(self, rva: int) -> str:
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def dll_names(self, directory: int, entry_size: int, name_field: int) -> list:
        rva, size = self.directories[directory]
        names = []
        if rva == 0:
            return names
        at = self.offset(rva)
        while True:
            entry = self.data[at:at + entry_size]
            if entry == b"\0" * entry_size:
                return names
            names.append(self.text(struct.unpack_from("<I", entry, name_field)[0]))
            at += entry_size

    def imports(self) -> list:
        return self.dll_names(1, 20, 12)

    def names_in_data(self, candidates) -> list:
        """Which of the DLL names the file carries as text at all (GNU ld leaves the delay-load
        directory entry empty, so the delay-loaded ones are found by their names)."""
        lowered = self.data.lower()
        return [name for name in candidates if name.encode("ascii") + b"\0" in lowered]


def main() -> int:
    bin_dir = Path(sys.argv[1])
    failed = False
    for name in PROGRAMS:
        pe = PeFile((bin_dir / name).read_bytes())
        imports = pe.imports()
        delayed = [dll for dll in pe.names_in_data(ON_DEMAND) if dll not in {i.lower() for i in imports}]
        unknown = sorted(dll for dll in imports if dll.lower() not in KNOWN_DLLS)
        print(f"{name}: imports {', '.join(imports)}; on demand {', '.join(delayed) or '-'}")
        if unknown:
            print(f"  FAIL: loaded at start from the program's folder first: {', '.join(unknown)}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
