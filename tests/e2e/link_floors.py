# The floors hold at link time too: a library of a lower floor never needs
# a function that only a floor above it defines (a header below that
# declares what is written above is an upward arrow no include check sees).
# The floors, bottom to top, are platform's folders and then the folders
# above platform; each is one static library of the build. The symbols a
# library leaves undefined are read with nm and looked up among the ones
# the floors above define and none at or below it does. It first proves
# itself on two small libraries built here, so it cannot pass by reading
# nothing.
import os
import shutil
import subprocess
import sys
import tempfile

FLOORS = ["platform_core", "platform_devices", "platform_bios", "platform_host", "platform_dos",
          "platform_runtime", "platform_boot", "comm", "term", "door", "sysop", "form"]


def symbols(lib):
    """(defined, undefined) global symbols of one static library."""
    def nm(*flags):
        out = subprocess.run(["nm", "-C", *flags, lib], capture_output=True, text=True, check=True).stdout
        return out.splitlines()
    defined = set()
    for line in nm("--defined-only", "-g"):
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "TDBRVWu":
            defined.add(parts[2])
    undefined = {line.strip()[2:] for line in nm("-u") if line.strip().startswith("U ")}
    return defined, undefined


def upward(libs):
    """Every (lower, upper, symbol) where `lower` needs what only `upper` defines."""
    tables = [symbols(path) for _, path in libs]
    found = []
    for i, (lower, _) in enumerate(libs):
        below = set().union(*(tables[j][0] for j in range(i + 1)))
        for j in range(i + 1, len(libs)):
            for sym in sorted((tables[i][1] & tables[j][0]) - below):
                found.append((lower, libs[j][0], sym))
    return found


def prove_on_planted():
    """A lower library calling into an upper one is found; the other way is not."""
    with tempfile.TemporaryDirectory() as work:
        sources = {"low": "int Up(); int Low() { return Up(); }", "high": "int Low(); int Up() { return 1; } int High() { return Low(); }"}
        for name, text in sources.items():
            src = os.path.join(work, name + ".cpp")
            with open(src, "w") as f:
                f.write(text)
            subprocess.run(["c++", "-c", src, "-o", os.path.join(work, name + ".o")], check=True)
            subprocess.run(["ar", "rcs", os.path.join(work, f"lib{name}.a"), os.path.join(work, name + ".o")],
                           check=True)
        lib = {n: os.path.join(work, f"lib{n}.a") for n in sources}
        found = upward([("low", lib["low"]), ("high", lib["high"])])
        if [(lo, hi, sym) for lo, hi, sym in found] != [("low", "high", "Up()")]:
            return [f"planted libraries: expected low -> high Up(), the check said {found}"]
        if upward([("high", lib["high"]), ("low", lib["low"])]) != [("high", "low", "Low()")]:
            return ["planted libraries: the downward call was not told from the upward one"]
    return []


def main():
    build = os.environ.get("QUILLON_BIN") or (sys.argv[1] if len(sys.argv) > 1 else ".")
    if not shutil.which("nm") or not shutil.which("c++"):
        print("SKIPPED: nm or c++ is not installed")
        return 77
    failures = prove_on_planted()
    libs = [(floor, os.path.join(build, f"lib{floor}.a")) for floor in FLOORS]
    missing = [path for _, path in libs if not os.path.exists(path)]
    if missing:
        failures.append(f"libraries not built: {missing}")
    else:
        failures += [f"{lo} needs {sym}, which only {hi} defines" for lo, hi, sym in upward(libs)]
    for line in failures:
        print("FAIL:", line)
    if failures:
        return 1
    print(f"link floors: {len(libs)} libraries, none needs a floor above it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
