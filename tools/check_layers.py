#!/usr/bin/python3
"""Checks that every layer includes only its own layer and the ones below it,
that nothing above platform/ sees the window, OpenGL or OpenAL headers or
calls the system's file functions itself, and that no headers include each
other in a loop.

    check_layers.py ROOT     report every offending include; exit 1 if any
    check_layers.py --self-test

Layers from the bottom: platform, engine, framework, src/Extended (scripting),
then the game (src/Base, src/Screens and the rest of src/). Tests in
tests/<layer>/ keep the same order. System headers are followed through the
project's own headers, so a platform header that let SDL through would be
caught in every file above that includes it.

Files, folders and locks are reached through platform/ only (platform/File):
there one seam can fail them for tests, and each rule (atomic replacement,
no links followed, bounded reads) is kept in one place. A call of the
system's file functions (open, rename, flock, std::rename, ...) or a use of
std::filesystem and the file streams in a program file above platform/ fails
the check, unless SYSTEM_CALLS_ALLOWED names it with a reason.
"""
import os
import re
import sys
import tempfile

LAYERS = ["platform", "engine", "framework", "scripting", "game"]

# Longest prefix first.
SOURCE_PREFIXES = [
    ("src/Extended/", "scripting"),
    ("src/", "game"),
    ("framework/", "framework"),
    ("engine/", "engine"),
    ("platform/", "platform"),
]
TEST_PREFIXES = [("tests/%s/" % layer, layer) for layer in LAYERS]

# Headers of the window system, OpenGL and OpenAL.
FORBIDDEN = re.compile(r"^(SDL2?/|SDL[_.]|GL/|GLES\d*/|KHR/|epoxy/|AL/|al\.h$|alc\.h$|alext\.h$|efx\.h$)")

# Implementation classes a layer keeps to itself: the platform's back-ends
# (reached through its factories) and the engine's implementation class
# (reached through its interface). Tests may look inside.
PRIVATE = {
    "platform/GLDevice.h": "platform",
    "platform/MemoryDevice.h": "platform",
    "engine/GX_Impl.h": "engine",
    "engine/GfxState.h": "engine",
    "engine/FrameLoopState.h": "engine",
    "engine/GraphicsState.h": "engine",
    "engine/InputState.h": "engine",
    "engine/ResourceState.h": "engine",
    "engine/SoundState.h": "engine",
    "engine/SystemState.h": "engine",
    "engine/WindowState.h": "engine",
}

# Loops of modules that are one piece in all but their files: the core of the
# framework engine (engine, entities, logs, resources, save folder), the script
# manager with its bound-entity, guard and library-limit helpers, the resource
# library with its kinds, the audio manager with its tracks, the start-up chain
# of logo and load screens, the file layer with its error reports, and the
# progress store with its marks and folder scan (one class's parts). Any
# other loop fails the check, and so does one of these that no longer closes:
# an entry kept after its loop is gone would accept the next loop of its
# modules unseen.
KNOWN_LOOPS = {frozenset(loop) for loop in (
    ("framework/Engine", "framework/Entity", "framework/EntityManager", "framework/HtmlLog",
     "framework/ResourceManager", "framework/SaveFolder", "framework/SystemInformation",
     "framework/TextureLoad", "framework/Utility"),
    ("src/Extended/Scripting/LuaEntity", "src/Extended/Scripting/LuaGuards", "src/Extended/Scripting/Limits/ScriptLimits",
     "src/Extended/Scripting/LuaRegistration", "src/Extended/Scripting/ScriptManager", "src/Extended/Timer/LuaTimer"),
    ("engine/gxResourceKinds", "engine/gxResourceLibrary"),
    ("framework/AudioManager", "framework/Track"),
    ("src/Screens/Common/LoadScreen", "src/Screens/Common/LogoScreen"),
    ("platform/File", "platform/FileErrors"),
    ("src/Base/ProfileStore/ProfileStore", "src/Base/ProfileStore/StoreMarks", "src/Base/ProfileStore/StoreScan"),
)}

# The system's file functions. A call of one of these (unqualified, "::" or,
# for the C library's, "std::") outside platform/ fails the check.
SYSTEM_CALLS = (
    "open", "openat", "openat2", "creat", "close_range", "rename", "renameat", "renameat2", "unlink",
    "unlinkat", "rmdir", "mkdir", "mkdirat", "mkfifo", "mknod", "flock", "fcntl", "lockf", "fsync",
    "fdatasync", "syncfs", "sync_file_range", "opendir", "fdopendir", "readdir", "scandir", "nftw",
    "fopen", "freopen", "fdopen", "tmpfile", "tmpnam", "mkstemp", "mkostemp", "mkdtemp", "truncate",
    "ftruncate", "fallocate", "posix_fallocate", "link", "linkat", "symlink", "symlinkat", "readlink",
    "readlinkat", "realpath", "chmod", "fchmod", "fchmodat", "chown", "fchown", "lchown", "fchownat",
    "stat", "lstat", "fstat", "fstatat", "statx", "access", "faccessat", "utime", "utimes", "futimens",
    "utimensat", "remove",
)
# Of those, the C library's, which may also be named through std::.
STD_SYSTEM_CALLS = {"rename", "remove", "fopen", "freopen", "tmpfile", "tmpnam"}
SYSTEM_CALL = re.compile(r"(::|std::)?\b(%s)\s*\(" % "|".join(SYSTEM_CALLS))
# Whole interfaces to files that platform/ stands for.
SYSTEM_FILE_TYPES = re.compile(r"\bstd::(filesystem|ifstream|ofstream|fstream|basic_[io]?fstream)\b")
SYSTEM_FILE_HEADERS = {"dirent.h", "fcntl.h", "sys/file.h", "sys/stat.h", "filesystem", "fstream"}

# The places above platform/ that call the system's file functions
# themselves, each (file, call or header) with the reason.
SYSTEM_CALLS_ALLOWED = {
    ("src/Extended/Scripting/Limits/LuaLibraryLimits.cpp", "<sys/stat.h>"):
        "the guard of Lua's io library looks at a name as Lua itself will open it",
    ("src/Extended/Scripting/Limits/LuaLibraryLimits.cpp", "::stat"):
        "the guard of Lua's io library refuses a FIFO or device before Lua's own fopen opens the name as "
        "spelt; platform/ finds names its own way (ResolvePath), which would look at another file",
    ("src/Extended/Scripting/Limits/LuaLibraryLimits.cpp", "std::fopen"):
        "a C stream of /dev/null in place of Lua's standard input: Lua's io library takes a FILE* of its own",
}


def code_only(text):
    """The text with comments, string and character literals blanked (line
    ends kept), so that only code is searched."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i)
            end = ")" + text[i + 2:k] + '"'
            j = text.find(end, k)
            j = n if j < 0 or k < 0 else j + len(end)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def one_argument(code, open_at):
    """Whether the call whose "(" is at open_at has a single argument."""
    depth = 0
    for k in range(open_at, len(code)):
        ch = code[k]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
            if depth == 0:
                return True
        elif ch == "," and depth == 1:
            return False
    return True


INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_EXT = (".cpp", ".c", ".h", ".hpp", ".inl")


def layer_of(rel, prefixes):
    for prefix, layer in prefixes:
        if rel.startswith(prefix):
            return layer
    return None


def includes(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m:
                    yield number, m.group(1) == "<", m.group(2)
    except OSError:
        return


def resolve(root, including, name):
    """The project file a quoted include names (relative to the includer's
    folder first, then to the root), or None for a system header."""
    for base in (os.path.dirname(including), root):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return os.path.relpath(candidate, root)
    return None


class Checker:
    def __init__(self, root, allowed=None, known_loops=None):
        self.root = root
        self.allowed = SYSTEM_CALLS_ALLOWED if allowed is None else allowed
        self.known_loops = KNOWN_LOOPS if known_loops is None else known_loops
        self.allowed_seen = set()

    def system_calls(self, rel, layer):
        """One line per call of the system's file functions (and use of the
        file interfaces platform/ stands for) in a program file above
        platform/."""
        try:
            with open(os.path.join(self.root, rel), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            return []
        found = []
        for number, angled, name in includes(os.path.join(self.root, rel)):
            if angled and name in SYSTEM_FILE_HEADERS:
                found.append((number, "<%s>" % name))
        code = code_only(text)
        for m in SYSTEM_CALL.finditer(code):
            qualifier, name = m.group(1) or "", m.group(2)
            before = code[:m.start()].rstrip()
            if qualifier == "std::" and name not in STD_SYSTEM_CALLS:
                continue
            prev = code[m.start() - 1] if m.start() else " "
            if qualifier == "::" and (prev.isalnum() or prev in "_>"):
                continue  # a member of some class or namespace: Foo::open(
            if not qualifier and before and (before[-1] in ".>" or before.endswith("::")):
                continue  # a member call: file.open(, p->rename(
            if not qualifier and re.search(r"\b(operator|new|delete)$", before):
                continue
            if name == "remove" and not one_argument(code, m.end() - 1):
                continue  # std::remove(first, last, value), the algorithm
            if not qualifier and name == "remove":
                continue  # an unqualified remove( is some container's own
            found.append((code.count("\n", 0, m.start()) + 1, qualifier + name))
        for m in SYSTEM_FILE_TYPES.finditer(code):
            found.append((code.count("\n", 0, m.start()) + 1, "std::" + m.group(1)))
        problems = []
        for number, what in found:
            if (rel, what) in self.allowed:
                self.allowed_seen.add((rel, what))
                continue
            problems.append("%s:%d: %s uses %s; files are reached through platform/ only"
                            % (rel, number, layer, what))
        return problems

    def system_headers(self, rel):
        """Every system header rel reaches, with the chain of project headers
        that leads to it."""
        found = []
        seen = {rel}
        todo = [(rel, None, [])]
        while todo:
            current, line, chain = todo.pop(0)
            path = os.path.join(self.root, current)
            for number, angled, name in includes(path):
                target = None if angled else resolve(self.root, path, name)
                at = number if line is None else line
                if target is None:
                    found.append((at, name, chain))
                elif target not in seen:
                    seen.add(target)
                    todo.append((target, at, chain + [target]))
        return found

    def check_file(self, rel, layer, is_test):
        problems = []
        rank = LAYERS.index(layer)
        path = os.path.join(self.root, rel)
        for number, angled, name in includes(path):
            if angled:
                continue
            target = resolve(self.root, path, name)
            if target is None:
                continue
            target_layer = layer_of(target, SOURCE_PREFIXES)
            if target_layer and LAYERS.index(target_layer) > rank:
                problems.append("%s:%d: %s includes %s from the higher layer %s"
                                % (rel, number, layer, name, target_layer))
            owner = PRIVATE.get(target)
            if not is_test and owner and owner != layer:
                problems.append("%s:%d: %s includes %s, which %s keeps to itself"
                                % (rel, number, layer, name, owner))
        if not is_test and rank > 0:
            for number, header, chain in self.system_headers(rel):
                # A header above platform/ that lets one through is reported
                # itself; here only what platform/ lets through.
                if chain and not chain[0].startswith("platform/"):
                    continue
                if FORBIDDEN.match(header):
                    via = " (through %s)" % " -> ".join(chain) if chain else ""
                    problems.append("%s:%d: %s includes <%s>%s; only platform/ may"
                                    % (rel, number, layer, header, via))
        return problems

    def include_loops(self, files):
        """One line per loop of modules (a header with its source file) that
        include each other: such parts cannot be understood, tested or
        replaced one without the other."""
        unit = lambda rel: os.path.splitext(rel)[0]
        graph = {}
        for rel in files:
            path = os.path.join(self.root, rel)
            for _, angled, name in includes(path):
                target = None if angled else resolve(self.root, path, name)
                if target and unit(target) != unit(rel):
                    graph.setdefault(unit(rel), set()).add(unit(target))
        # Tarjan's strongly connected components, iteratively.
        index, low, on_stack, stack, comps = {}, {}, set(), [], []
        for start in sorted(graph):
            if start in index:
                continue
            index[start] = low[start] = len(index)
            stack.append(start)
            on_stack.add(start)
            work = [(start, iter(sorted(graph.get(start, ()))))]
            while work:
                node, it = work[-1]
                for nxt in it:
                    if nxt not in index:
                        index[nxt] = low[nxt] = len(index)
                        stack.append(nxt)
                        on_stack.add(nxt)
                        work.append((nxt, iter(sorted(graph.get(nxt, ())))))
                        break
                    if nxt in on_stack:
                        low[node] = min(low[node], index[nxt])
                else:
                    work.pop()
                    if work:
                        low[work[-1][0]] = min(low[work[-1][0]], low[node])
                    if low[node] == index[node]:
                        comp = []
                        while True:
                            member = stack.pop()
                            on_stack.discard(member)
                            comp.append(member)
                            if member == node:
                                break
                        if len(comp) > 1:
                            comps.append(sorted(comp))
        problems = []
        found = {frozenset(comp) for comp in comps}
        for loop in sorted(sorted(known) for known in self.known_loops - found):
            problems.append("accepted loop %s no longer closes: take it off the list" % ", ".join(loop))
        for comp in sorted(comps):
            if frozenset(comp) in self.known_loops:
                continue
            members, first = set(comp), comp[0]
            # The shortest way round from the first member back to itself.
            paths, todo, loop = {first: [first]}, [first], None
            while todo and loop is None:
                current = todo.pop(0)
                for nxt in sorted(graph.get(current, ())):
                    if nxt == first:
                        loop = paths[current] + [first]
                        break
                    if nxt in members and nxt not in paths:
                        paths[nxt] = paths[current] + [nxt]
                        todo.append(nxt)
            problems.append("include loop: %s" % " -> ".join(loop))
        return problems

    def run(self):
        problems = []
        sources = []
        for folder, prefixes, is_test in (
                ("platform", SOURCE_PREFIXES, False), ("engine", SOURCE_PREFIXES, False),
                ("framework", SOURCE_PREFIXES, False), ("src", SOURCE_PREFIXES, False),
                ("tests", TEST_PREFIXES, True)):
            top = os.path.join(self.root, folder)
            for dirpath, dirnames, filenames in os.walk(top):
                dirnames.sort()
                for name in sorted(filenames):
                    if not name.endswith(SOURCE_EXT):
                        continue
                    rel = os.path.relpath(os.path.join(dirpath, name), self.root)
                    layer = layer_of(rel, prefixes)
                    if layer:
                        problems += self.check_file(rel, layer, is_test)
                        if not is_test:
                            sources.append(rel)
                            if layer != "platform":
                                problems += self.system_calls(rel, layer)
        for rel, what in sorted(set(self.allowed) - self.allowed_seen):
            problems.append("%s: %s is allowed to use %s, but no longer does: take it off the list"
                            % (rel, rel, what))
        return problems + self.include_loops(sources)


def self_test():
    """The checker on a small made-up tree: each planted fault is found and
    nothing else."""
    files = {
        "platform/Window.h": "#include <SDL.h>\n",
        "platform/Device.h": "#include <string>\n#include \"Window.h\"\n",
        "platform/GLDevice.h": "#include \"Device.h\"\n",
        "platform/Window.cpp": "#include \"platform/Window.h\"\n#include <AL/al.h>\n",
        "engine/Up.cpp": "#include \"framework/App.h\"\n",
        "engine/Leak.cpp": "#include \"platform/Device.h\"\n",
        "engine/Ok.cpp": "#include \"platform/Path.h\"\n#include \"engine/Ok.h\"\n#include <vector>\n",
        "platform/Path.h": "#include <string>\n",
        "engine/Ok.h": "#include <string>\n",
        "engine/Back.cpp": "#include \"platform/GLDevice.h\"\n",
        "framework/App.h": "\n#include <epoxy/gl.h>\n",
        "framework/Impl.cpp": "#include \"engine/GX_Impl.h\"\n",
        "engine/GX_Impl.h": "#include \"engine/Ok.h\"\n",
        "engine/Impl.cpp": "#include \"GX_Impl.h\"\n",
        "framework/Through.cpp": "#include \"platform/Window.h\"\n",
        "framework/Deep.cpp": "#include <map>\n#include \"platform/GLDevice.h\"\n",
        "src/Extended/Lua.cpp": "#include \"src/Base/Shell.h\"\n#include \"framework/App.h\"\n",
        "src/Base/Shell.h": "#include \"src/Extended/Lua.h\"\n#include \"framework/App.h\"\n",
        "src/Extended/Lua.h": "#include \"Timer/T.h\"\n",
        "src/Extended/Timer/T.h": "#include \"../Lua.h\"\n",
        "src/main.cpp": "#include \"src/Base/Shell.h\"\n",
        "src/Screens/Level.h": "#include \"src/Screens/Panel.h\"\n",
        "src/Screens/Panel.h": "#include <string>\n",
        "src/Screens/Panel.cpp": "#include \"src/Screens/Panel.h\"\n#include \"Level.h\"\n",
        "tests/engine/T.cpp": "#include \"framework/App.h\"\n#include \"platform/GLDevice.h\"\n#include <SDL.h>\n",
        "tests/game/T.cpp": "#include \"src/Base/Shell.h\"\n",
        "tests/support/Any.h": "#include \"src/Base/Shell.h\"\n",
        "platform/Disk.cpp": "#include <fcntl.h>\nint f() { return ::open(\"x\", 0) + flock(1, 2); }\n",
        "framework/Disk.cpp": ("#include <fcntl.h>\n"
                               "int f() { return ::open(\"x\", 0); }\n"
                               "// rename(a, b) in a comment, \"fopen(\" in a string\n"
                               "void g() { s.open(\"x\"); p->rename(a); std::remove(v.begin(), v.end(), 1); }\n"
                               "void h() { Store::unlink(x); std::remove(name.c_str()); fsync(fd); }\n"
                               "std::ofstream out;\n"),
        "src/Base/Allowed.cpp": "int f() { struct stat st; return ::stat(\"x\", &st); }\n",
        "tests/game/Disk.cpp": "#include <fstream>\nint f() { return ::open(\"x\", 0); }\n",
    }
    expected = [
        "engine/Back.cpp:1: engine includes platform/GLDevice.h, which platform keeps to itself",
        "engine/Back.cpp:1: engine includes <SDL.h> (through platform/GLDevice.h -> platform/Device.h -> platform/Window.h); only platform/ may",
        "engine/Leak.cpp:1: engine includes <SDL.h> (through platform/Device.h -> platform/Window.h); only platform/ may",
        "framework/Deep.cpp:2: framework includes <SDL.h> (through platform/GLDevice.h -> platform/Device.h -> platform/Window.h); only platform/ may",
        "engine/Up.cpp:1: engine includes framework/App.h from the higher layer framework",
        "framework/App.h:2: framework includes <epoxy/gl.h>; only platform/ may",
        "framework/Deep.cpp:2: framework includes platform/GLDevice.h, which platform keeps to itself",
        "framework/Impl.cpp:1: framework includes engine/GX_Impl.h, which engine keeps to itself",
        "framework/Through.cpp:1: framework includes <SDL.h> (through platform/Window.h); only platform/ may",
        "src/Extended/Lua.cpp:1: scripting includes src/Base/Shell.h from the higher layer game",
        "tests/engine/T.cpp:1: engine includes framework/App.h from the higher layer framework",
        "include loop: src/Base/Shell -> src/Extended/Lua -> src/Base/Shell",
        "framework/Disk.cpp:1: framework uses <fcntl.h>; files are reached through platform/ only",
        "framework/Disk.cpp:2: framework uses ::open; files are reached through platform/ only",
        "framework/Disk.cpp:5: framework uses std::remove; files are reached through platform/ only",
        "framework/Disk.cpp:5: framework uses fsync; files are reached through platform/ only",
        "framework/Disk.cpp:6: framework uses std::ofstream; files are reached through platform/ only",
        "src/Gone.cpp: src/Gone.cpp is allowed to use std::fopen, but no longer does: take it off the list",
        "accepted loop src/Extended/Lua, src/Screens/Panel no longer closes: take it off the list",
    ]
    allowed = {("src/Base/Allowed.cpp", "::stat"): "planted", ("src/Gone.cpp", "std::fopen"): "planted"}
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        known = {frozenset(("src/Screens/Level", "src/Screens/Panel")),
                 frozenset(("src/Extended/Lua", "src/Screens/Panel"))}
        got = sorted(Checker(root, allowed, known).run())
    if got != sorted(expected):
        print("self-test failed")
        for line in sorted(set(expected) - set(got)):
            print("  missed:   " + line)
        for line in sorted(set(got) - set(expected)):
            print("  extra:    " + line)
        return 1
    print("self-test: %d planted faults found, nothing else" % len(expected))
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = Checker(os.path.abspath(argv[1])).run()
    for p in problems:
        print(p)
    if problems:
        print("%d include(s) or call(s) break the layering or close a loop" % len(problems))
        return 1
    print("layering holds")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
