#include "ProgressStoreSim.h"

#include "GameFixture.h"
#include "framework/SaveFolder.h"
#include "platform/File.h"
#include "platform/SystemCalls.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "src/Base/ProfileStore/SaveFolderLock.h"
#include "src/Base/ProfileStore/StoreOpen.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <type_traits>

namespace fs = std::filesystem;

namespace storesim {

const char* const kExcuseNames[kExcuses] = {
    "an untold failed save, the same failure told before",
    "a failed save told during the call",
    "damage told, a file of that name unreadable",
    "the current profile, a start in another folder",
    "the current profile, its list told lost",
    "a save not offered, its folder told out of reach",
    "rule 2, a kept copy named to the player",
    "the current profile, unknown after a kill",
};

unsigned g_stillWide = kStillWide;

namespace {

// KV_STORE_SIM_WIDE=<mask>: the excuses (bit 1 << Excuse) of the model of
// earlier rounds, wider than the rule, kept to measure them against the
// narrowed ones; KV_STORE_SIM_WIDE=255 is that model whole.
unsigned WideMask()
{
    static const char* const v = std::getenv("KV_STORE_SIM_WIDE");
    return v ? unsigned(std::strtoul(v, nullptr, 0)) : g_stillWide;
}
bool Wide(Excuse e)
{
    return (WideMask() >> e & 1u) != 0;
}
// Bit 8: the current profile is what the game reports at a save, not what
// the player chose or played last.
bool ReportedCurrent()
{
    return (WideMask() >> 8 & 1u) != 0;
}

constexpr int kFolders = 2; // the usual save folder, then the fallback
const char* const kSub = "Tavik Works/Korvalin/Beta";
const char* const kModeNames[] = {"fine", "unreadable", "read-only", "missing", "data/ read-only"};
const char* const kOpNames[] = {"Start", "Make",  "Win",    "Save",  "Current", "Delete", "Quit",
                                "Crash", "Fault", "Writes", "Clock", "Lock",    "Script"};
// Names reused, differing in case only, "Zoë" composed and decomposed.
const char* const kNames[] = {"Anna", "anna", "ANNA", "Bob", "BOB", "Zo\xC3\xAB", "Zoe\xCC\x88", "Cy"};
constexpr int kNameCount = int(sizeof kNames / sizeof kNames[0]);
// A profile's preferences carry the identity it was made with: sound at
// this mark, music at identity/1000. A file without it is no profile the
// simulation made.
constexpr float kSoundMark = 0.123f;

// ---- the machine beneath platform/ ----

struct Machine {
    std::string root;              // the simulated disk, with "/"
    std::string mounts[kFolders];  // what a folder's mode applies to
    std::string folders[kFolders]; // the save folders, with "/"
    Mode modes[kFolders] = {Mode::Fine, Mode::Fine};
    bool noLocks[kFolders] = {false, false};
    bool lockRefused[kFolders] = {false, false}; // game.lock is another user's
    int failPerMille = 0;
    uint64_t random = 88172645463325252ull;
    long killIn = -1;
    bool dead = false;
    long calls = 0;
    // Folders where a transient failure struck during this step.
    bool struck[kFolders] = {false, false};
    std::time_t clock = 1760000000;
    std::map<int, std::string> fds;
};
Machine g_m;

uint64_t Next()
{
    uint64_t& x = g_m.random;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

int FolderOf(const std::string& path)
{
    for (int i = 0; i < kFolders; ++i) {
        const std::string& m = g_m.mounts[i];
        if (path.compare(0, m.size() - 1, m, 0, m.size() - 1) == 0 &&
            (path.size() == m.size() - 1 || path[m.size() - 1] == '/'))
            return i;
    }
    return -1;
}

// The errno value a call on `path` fails with (0: it goes through). Every
// call counts toward the kill; once dead, nothing reaches the disk.
int Fault(const std::string& path, bool writes, bool count = true)
{
    // Only the simulated disk fails and counts: the test's own files (found
    // from the working folder) and its log (whose rows depend on the real
    // clock) do not, so a run is the same anywhere and under any load.
    if (!g_m.root.empty() && path.compare(0, g_m.root.size(), g_m.root) != 0) return 0;
    if (g_m.dead) return EIO;
    if (count) {
        ++g_m.calls;
        if (g_m.killIn == 0) {
            g_m.dead = true;
            return EIO;
        }
        if (g_m.killIn > 0) --g_m.killIn;
    }
    const int f = FolderOf(path);
    if (f >= 0) switch (g_m.modes[f]) {
        case Mode::Missing:
            return ENOENT;
        case Mode::Unreadable:
            return EACCES;
        case Mode::ReadOnly:
            if (writes) return EROFS;
            break;
        case Mode::DataReadOnly: {
            const std::string data = g_m.folders[f] + "data";
            if (writes && path.compare(0, data.size(), data) == 0) return EACCES;
            break;
        }
        case Mode::Fine:
            break;
        }
    if (count && g_m.failPerMille && int(Next() % 1000) < g_m.failPerMille) {
        static const int kWriteErrors[] = {EIO, ENOSPC, EACCES};
        if (f >= 0) g_m.struck[f] = true;
        return writes ? kWriteErrors[Next() % 3] : (Next() % 2 ? EIO : EACCES);
    }
    return 0;
}

// A call naming two paths fails for the first of them that fails.
int FaultOfBoth(const char* from, const char* to)
{
    const int e = Fault(from, true);
    return e ? e : Fault(to, true, false);
}

// The real call, unless the fault `e` stands in for it: then what the system
// answers for a failure, with errno set.
template <class Call>
auto Unless(int e, Call call) -> decltype(call())
{
    using Result = decltype(call());
    if (!e) return call();
    errno = e;
    if constexpr (std::is_pointer_v<Result>) return nullptr;
    else return Result(-1);
}

std::string PathOf(int fd)
{
    auto it = g_m.fds.find(fd);
    return it == g_m.fds.end() ? std::string() : it->second;
}

const platform::SystemCalls& Real()
{
    return platform::RealSystemCalls();
}

const platform::SystemCalls kSimCalls = {
    [](const char* path, int flags, unsigned mode) {
        const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
        const std::string name = path;
        const int f = FolderOf(name);
        const std::string lock = SaveFolderLock::kFileName;
        if (f >= 0 && g_m.lockRefused[f] && name.size() >= lock.size() &&
            name.compare(name.size() - lock.size(), lock.size(), lock) == 0) {
            errno = EACCES;
            return -1;
        }
        if (int e = Fault(path, writes)) {
            errno = e;
            return -1;
        }
        const int fd = Real().open(path, flags, mode);
        if (fd >= 0) g_m.fds[fd] = path;
        return fd;
    },
    [](int fd, void* data, std::size_t size) -> ssize_t {
        return Unless(Fault(PathOf(fd), false), [&] { return Real().read(fd, data, size); });
    },
    [](int fd, const void* data, std::size_t size) -> ssize_t {
        return Unless(Fault(PathOf(fd), true), [&] { return Real().write(fd, data, size); });
    },
    [](int fd) { return Unless(Fault(PathOf(fd), true), [&] { return Real().fsync(fd); }); },
    [](int fd) {
        // Closed whatever happens: only the disk's contents are simulated.
        const int e = Fault(PathOf(fd), false);
        g_m.fds.erase(fd);
        const int r = Real().close(fd);
        if (e) errno = e;
        return e ? -1 : r;
    },
    [](char* pattern, int flags) {
        if (int e = Fault(pattern, true)) {
            errno = e;
            return -1;
        }
        const int fd = Real().mkostemp(pattern, flags);
        if (fd >= 0) g_m.fds[fd] = pattern;
        return fd;
    },
    [](const char* from, const char* to) {
        return Unless(FaultOfBoth(from, to), [&] { return Real().rename(from, to); });
    },
    [](const char* from, const char* to) {
        return Unless(FaultOfBoth(from, to), [&] { return Real().link(from, to); });
    },
    [](const char* path) { return Unless(Fault(path, true), [&] { return Real().unlink(path); }); },
    [](const char* path, unsigned mode) { return Unless(Fault(path, true), [&] { return Real().mkdir(path, mode); }); },
    [](const char* path) -> DIR* { return Unless(Fault(path, false), [&] { return Real().opendir(path); }); },
    [](int fd, int operation) {
        // A lock writes nothing: a read-only folder still takes one.
        const std::string path = PathOf(fd);
        int e = Fault(path, false);
        const int f = FolderOf(path);
        if (!e && f >= 0 && g_m.noLocks[f]) e = ENOLCK;
        if (e) {
            errno = e;
            return -1;
        }
        return Real().flock(fd, operation);
    },
    [] { return g_m.clock; },
};

// ---- a profile's content, as the model sees it ----

struct Content {
    int id = 0; // 0: not a profile the simulation made
    std::set<int> wins;
};

int IdOf(const PlayerPreferences& prefs)
{
    if (std::fabs(prefs.soundVolume - kSoundMark) > 1e-4f) return 0;
    return int(std::lround(double(prefs.musicVolume) * 1000.0));
}

Content ContentOf(Player& p)
{
    Content c;
    c.id = IdOf(p.GetPreferences());
    if (CGameStateRecord* r = p.GetGameState()->GetState("Won"))
        for (const std::string& v : r->GetValues()) c.wins.insert(std::atoi(v.c_str()));
    return c;
}

// A state file's content; false when it is no sound state file.
bool ReadContent(const std::string& text, Content* c)
{
    if (!VerifyProfileText(text, "Data")) return false;
    XMLDocument doc("GameState");
    if (!doc.LoadFromText(text, "(sim)") || !doc.GetRoot()) return false;
    CGameState state;
    ReadGameStates(*doc.GetRoot(), state);
    PlayerPreferences prefs;
    ReadPreferences(*doc.GetRoot(), prefs);
    c->id = IdOf(prefs);
    c->wins.clear();
    if (CGameStateRecord* r = state.GetState("Won"))
        for (const std::string& v : r->GetValues()) c->wins.insert(std::atoi(v.c_str()));
    return true;
}

std::string WinsText(const std::set<int>& wins)
{
    std::string t = "{";
    for (int w : wins) t += (t.size() > 1 ? "," : "") + std::to_string(w);
    return t + "}";
}

bool Contains(const std::set<int>& big, const std::set<int>& small)
{
    return std::includes(big.begin(), big.end(), small.begin(), small.end());
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// ---- one copy of the game (in this process, or in a forked child) ----

struct GameSide {
    SaveFolderLock lock;
    bool running = false;
    int folder = -1;
    int nextId = 0;    // identities: the first game's even, the second's odd
    int nextLevel = 0; // levels likewise
    int parity = 0;
    std::vector<std::string> told;
    FakeSettings settings;
};
GameSide* g_side = nullptr;
// The highest identity and level any copy of the game gave out: a second
// copy started later counts on from there.
int g_maxId = 0, g_maxLevel = 0;

// A second copy of the game is a forked child: the store's token generator
// was copied with it and would draw the first game's tokens again. A
// process of its own draws others; so do the child's, with a mark of its own.
int g_children = 0;
class ChildFiles : public profilestore::StoreFiles {
public:
    profilestore::StoreFiles& real = profilestore::RealStoreFiles();
    profilestore::ReadResult Read(const std::string& path, std::string* data, std::size_t maxBytes, int* error) override
    {
        return real.Read(path, data, maxBytes, error);
    }
    bool WriteWhole(const std::string& path, const std::string& data) override { return real.WriteWhole(path, data); }
    bool Rename(const std::string& from, const std::string& to) override { return real.Rename(from, to); }
    bool Remove(const std::string& path) override { return real.Remove(path); }
    bool List(const std::string& folder, std::vector<std::string>* names) override { return real.List(folder, names); }
    bool MakeFolder(const std::string& folder) override { return real.MakeFolder(folder); }
    void RemoveStaleTemporaries(const std::string& folder, const std::string& nameSuffix) override
    {
        real.RemoveStaleTemporaries(folder, nameSuffix);
    }
    std::string NewToken() override { return real.NewToken() + "c" + std::to_string(g_children); }
};
ChildFiles g_childFiles;

void Say(std::string& out, const std::string& line)
{
    out += line + "\n";
}

std::string Hex(const std::string& name)
{
    static const char* const digits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : name) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string Unhex(const std::string& h)
{
    std::string n;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) n += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return n;
}

void SayTold(std::string& out)
{
    for (const std::string& t : g_side->told) Say(out, "told " + Hex(t));
    g_side->told.clear();
}

// What a save reported: every profile in memory is saved, or the failure
// and whether it was told during the call.
void SaySave(std::string& out, bool ok, std::size_t toldBefore)
{
    GameManager* gm = GameManager::Instance();
    if (ok) {
        for (const auto& p : gm->GetPlayers()) {
            const Content c = ContentOf(*p);
            Say(out, "saved " + std::to_string(c.id) + " " + WinsText(c.wins));
        }
        const Player* cur = gm->GetCurrPlayer();
        Say(out, "current " + std::to_string(cur ? IdOf(cur->GetPreferences()) : -1));
    } else {
        Say(out, std::string("savefail ") + (g_side->told.size() > toldBefore ? "1" : "0"));
        const Player* cur = gm->GetCurrPlayer();
        Say(out, "failcurrent " + std::to_string(cur ? IdOf(cur->GetPreferences()) : -1));
    }
}

int IndexOfFolder(const std::string& folder)
{
    for (int i = 0; i < kFolders; ++i)
        if (folder == g_m.folders[i]) return i;
    return -1;
}

void EndGame()
{
    GameManager::DestroyInstance();
    g_side->lock.Release();
    g_side->running = false;
}

// The game's start as the application makes it: the engine's save folder,
// then the store's door (the hold on the folders before anything is
// written, the load and the move).
void Start(std::string& out)
{
    const std::string folder = KelmFramework::FindSaveFolder(kSub, g_m.folders[1]);
    profilestore::Door door(&g_side->lock, profilestore::EngineChoice(folder), "data/users.xml");
    const std::string busy = door.Hold().busy;
    if (!busy.empty()) {
        Say(out, "refused " + std::to_string(IndexOfFolder(busy)));
        return;
    }
    // The engine warns when no folder can be written, naming each one tried.
    if (!KelmFramework::SaveFolderProblem(folder).empty())
        g_side->told.push_back(KelmFramework::SaveFolderProblem(folder));
    GameManager::DestroyInstance();
    GameManager* gm = GameManager::Instance();
    if (g_side->parity) gm->SetStoreFiles(&g_childFiles);
    gm->SetSaveFolder(folder);
    gm->SetPlayersFile("data\\users.xml");
    gm->SetGameSettings(&g_side->settings);
    gm->SetMessageSink([](const std::string&, const std::string& text) { g_side->told.push_back(text); });
    if (!gm->LoadPlayers(&door)) {
        // The folder it moves to is another game's.
        Say(out, "refused " + std::to_string(IndexOfFolder(gm->RefusedBy())));
        GameManager::DestroyInstance();
        return;
    }
    g_side->running = true;
    // The folder the game saves in: a start may move there from the one
    // the engine picked.
    g_side->folder = IndexOfFolder(gm->GetSaveFolder());
    Say(out, "start " + std::to_string(g_side->folder));
    for (const auto& p : gm->GetPlayers()) {
        const Content c = ContentOf(*p);
        Say(out, "offer " + std::to_string(c.id) + " " + Hex(p->GetName()) + " " + WinsText(c.wins));
    }
    const Player* cur = gm->GetCurrPlayer();
    Say(out, "current " + std::to_string(cur ? IdOf(cur->GetPreferences()) : -1));
    Say(out, "load " + Hex(gm->last_players_load_result_));
}

Player* PlayerAt(int a)
{
    GameManager* gm = GameManager::Instance();
    if (gm->GetPlayers().empty()) return nullptr;
    return gm->GetPlayers()[std::size_t(a) % gm->GetPlayers().size()].get();
}

// One step of the game on this side; the lines of what it reported.
std::string Play(const Step& s)
{
    std::string out;
    for (bool& b : g_m.struck) b = false;
    if (s.op == Op::Start) {
        if (!g_side->running) Start(out);
    } else if (g_side->running) {
        GameManager* gm = GameManager::Instance();
        const std::size_t toldBefore = g_side->told.size();
        switch (s.op) {
        case Op::Make: {
            const std::string name = kNames[s.a % kNameCount];
            const int id = 2 * ++g_side->nextId + g_side->parity;
            g_side->settings.music = float(id) / 1000.0f;
            g_side->settings.sound = kSoundMark;
            // Known to the player even when the game dies before it returns.
            Say(out, "making " + std::to_string(id));
            const std::size_t before = gm->GetPlayers().size();
            const bool ok = gm->AddPlayer(name);
            if (gm->GetPlayers().size() == before) {
                Say(out, "refusedname " + Hex(name));
                break;
            }
            Say(out, "made " + std::to_string(id) + " " + Hex(name));
            SaySave(out, ok, toldBefore);
            break;
        }
        case Op::Win:
            if (Player* p = PlayerAt(s.a)) {
                const int level = 2 * ++g_side->nextLevel + g_side->parity;
                p->GetGameState()->AddState("Won", std::to_string(level));
                Say(out, "won " + std::to_string(ContentOf(*p).id) + " " + std::to_string(level));
            }
            break;
        case Op::Save:
            SaySave(out, gm->SavePlayers(), toldBefore);
            break;
        case Op::Current:
            if (Player* p = PlayerAt(s.a)) {
                // The player's choice, whatever the save that follows does.
                Say(out, "chose " + std::to_string(ContentOf(*p).id));
                const bool ok = gm->SetCurrPlayer(p->GetName());
                SaySave(out, ok, toldBefore);
            }
            break;
        case Op::Delete:
            if (Player* p = PlayerAt(s.a)) {
                const std::string name = p->GetName();
                const Content c = ContentOf(*p);
                const int id = c.id;
                // Cut short, a deletion may be finished later or not at all.
                // It deletes what the player saw: progress it never saw (a
                // copy that went apart, out of reach) may come back.
                Say(out, "deleting " + std::to_string(id) + " " + WinsText(c.wins));
                const bool ok = gm->DeletePlayer(name);
                bool gone = true;
                for (const auto& q : gm->GetPlayers()) gone = gone && q->GetName() != name;
                Say(out, std::string(ok ? "deleted " : gone ? "deletetold " : "deletefailed ") + std::to_string(id));
                SaySave(out, ok, toldBefore);
            }
            break;
        case Op::Quit:
            SaySave(out, gm->SavePlayers(), toldBefore);
            Say(out, "quit");
            EndGame();
            break;
        case Op::Crash:
            Say(out, "crash");
            EndGame();
            break;
        default:
            break;
        }
    }
    SayTold(out);
    for (int f = 0; f < kFolders; ++f)
        if (g_m.struck[f]) Say(out, "struck " + std::to_string(f));
    return out;
}

// Changes of the machine every copy of the game sees.
void Apply(const Step& s)
{
    switch (s.op) {
    case Op::Fault:
        g_m.modes[s.a % kFolders] = Mode(s.b);
        break;
    case Op::Writes:
        g_m.failPerMille = s.b;
        g_m.random = 88172645463325252ull ^ (uint64_t(s.a) * 0x9E3779B97F4A7C15ull);
        break;
    case Op::Clock:
        g_m.clock += (s.b ? -1 : 1) * std::time_t(s.a) * 3600;
        break;
    case Op::Lock:
        g_m.noLocks[s.a % kFolders] = s.b == 3;
        g_m.lockRefused[s.a % kFolders] = s.b == 4;
        break;
    default:
        break;
    }
}

// Runs one step on this side, with the kill armed; the report, or "killed".
std::string PlayArmed(const Step& s)
{
    g_m.killIn = s.kill;
    g_m.dead = false;
    std::string out = Play(s);
    const bool died = g_m.dead;
    g_m.killIn = -1;
    g_m.dead = false;
    if (!died) return out;
    // Nothing the dead game did after the kill reached the player.
    g_side->told.clear();
    EndGame();
    std::string making;
    if (out.compare(0, 7, "making ") == 0 || out.compare(0, 9, "deleting ") == 0)
        making = out.substr(0, out.find('\n') + 1);
    return making + "killed\n";
}

// ---- the second copy: a forked child that plays what it is sent ----

struct Child {
    pid_t pid = -1;
    int to = -1, from = -1;
};

void ChildLoop(int in, int outFd)
{
    FILE* commands = fdopen(in, "r");
    char line[256];
    while (commands && std::fgets(line, sizeof line, commands)) {
        Step s{};
        int op = 0;
        if (std::sscanf(line, "%d %d %d %d", &op, &s.a, &s.b, &s.kill) != 4) break;
        s.op = Op(op);
        std::string out;
        if (s.op == Op::Fault || s.op == Op::Writes || s.op == Op::Clock || s.op == Op::Lock) Apply(s);
        else out = PlayArmed(s);
        const bool over = !g_side->running;
        out += "end\n";
        if (write(outFd, out.data(), out.size()) < 0) break;
        if (over) break;
    }
    _exit(0);
}

std::string Ask(Child& c, const Step& s)
{
    const std::string line = std::to_string(int(s.op)) + " " + std::to_string(s.a) + " " + std::to_string(s.b) + " " +
                             std::to_string(s.kill) + "\n";
    if (write(c.to, line.data(), line.size()) < 0) return "gone\n";
    std::string got;
    char buf[4096];
    while (got.size() < 4 || got.compare(got.size() - 4, 4, "end\n") != 0) {
        const ssize_t n = read(c.from, buf, sizeof buf);
        if (n <= 0) return got + "gone\n";
        got.append(buf, std::size_t(n));
    }
    return got.substr(0, got.size() - 4);
}

void Reap(Child& c)
{
    if (c.pid < 0) return;
    close(c.to);
    close(c.from);
    int status = 0;
    waitpid(c.pid, &status, 0);
    c = Child();
}

bool Fork(Child& c)
{
    int down[2], up[2];
    if (pipe(down) != 0) return false;
    if (pipe(up) != 0) {
        close(down[0]);
        close(down[1]);
        return false;
    }
    std::fflush(nullptr);
    ++g_children;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(down[1]);
        close(up[0]);
        // The first game's manager and lock were copied: this process is
        // another copy of the game, which holds neither (the lock's file
        // stays held by the first game's own descriptor).
        static GameSide second;
        GameManager::DestroyInstance();
        g_side->lock.Release();
        second.parity = 1;
        second.nextId = std::max(g_side->nextId, g_maxId / 2 + 1);
        second.nextLevel = std::max(g_side->nextLevel, g_maxLevel / 2 + 1);
        g_side = &second;
        ChildLoop(down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    c.pid = pid;
    c.to = down[1];
    c.from = up[0];
    return true;
}

// ---- the model: what the player was told and may count on ----

struct FileSeen {
    std::string bytes;
    bool ok = false;
    Content content;
};

class Model {
public:
    explicit Model(Stats* stats) : m_stats(stats) {}

    // Takes in what a game reported; "" or what broke.
    std::string Take(const std::string& report, int game, const Step& step)
    {
        std::istringstream in(report);
        std::string line;
        bool started = false;
        m_deletingNow = -1;
        StartSeen seen;
        std::string broke;
        // What the player saw deleted of the profile this step deletes,
        // before it.
        bool deletedBefore = false;
        std::set<int> winsBefore;
        // A failed save of this step, whether a message came during the call,
        // and whether one had come before (judged once the step's messages
        // are in).
        bool failed = false, failToldNow = false, failToldBefore = m_failTold[game];
        const std::string failBefore = m_lastFail[game];
        std::vector<std::string> toldNow;
        while (std::getline(in, line)) {
            std::istringstream l(line);
            std::string what;
            l >> what;
            if (what == "told") {
                std::string h;
                l >> h;
                m_told.push_back(Unhex(h));
                toldNow.push_back(Unhex(h));
                if (started) seen.told.push_back(Unhex(h));
                m_failTold[game] = true;
            } else if (what == "start") {
                started = true;
                l >> seen.folder;
                m_folderOf[game] = seen.folder;
                ++m_stats->starts;
            } else if (what == "offer") {
                Offer o;
                std::string h, wins;
                l >> o.id >> h >> wins;
                o.name = Unhex(h);
                o.wins = ParseWins(wins);
                seen.offered.push_back(o);
                // The name the player knows it by now (a make cut short
                // never reported one).
                if (o.id > 0) m_nameOf[o.id] = o.name;
            } else if (what == "struck") {
                int f = 0;
                l >> f;
                if (f >= 0 && f < kFolders) seen.struck[f] = true;
            } else if (what == "load") {
                std::string h;
                l >> h;
                seen.load = Unhex(h);
            } else if (what == "deleting") {
                int id = 0;
                std::string wins;
                l >> id >> wins;
                auto before = m_deletedWins.find(id);
                deletedBefore = before != m_deletedWins.end();
                if (deletedBefore) winsBefore = before->second;
                m_deletedWins[id] = ParseWins(wins);
                m_deletionsAsked[id].push_back(m_deletedWins[id]);
                m_deletingNow = id;
                // Cut short: the saves it saw may go or stay.
                if (report.find("killed") != std::string::npos) ForgetSeen(id);
            } else if (what == "won") {
                int id = 0, level = 0;
                l >> id >> level;
                g_maxLevel = std::max(g_maxLevel, level);
            } else if (what == "making") {
                int id = 0;
                l >> id;
                g_maxId = std::max(g_maxId, id);
                m_made.insert(id);
            } else if (what == "made") {
                int id = 0;
                std::string h;
                l >> id >> h;
                m_made.insert(id);
                m_nameOf[id] = Unhex(h);
            } else if (what == "current") {
                int id = -1;
                l >> id;
                if (started) {
                    seen.current = id;
                } else {
                    // A list the start told it left as it is keeps no
                    // current profile. Otherwise the current profile is the
                    // one the player chose or played last, not what the game
                    // says it is.
                    if (!ReportedCurrent()) id = m_chose[game];
                    m_current = m_listKept[game] ? -1 : id;
                    m_currentFolder = m_folderOf[game];
                    m_currentName = id > 0 ? m_nameOf[id] : std::string();
                    m_currentToo.clear();
                }
            } else if (what == "failcurrent") {
                // A save that failed (and said so) may have written the list
                // before or after what failed: the profile the player had
                // made current then was played last as much as the one of
                // the last save reported, in whichever folder it was saved.
                // Either may be current again.
                int id = -1;
                l >> id;
                if (!ReportedCurrent()) id = m_chose[game];
                if (m_current > 0 && id > 0) m_currentToo[id] = m_nameOf[id];
            } else if (what == "saved") {
                int id = 0;
                std::string wins;
                l >> id >> wins;
                const std::set<int> w = ParseWins(wins);
                // A game that still holds a deleted profile unchanged saves
                // nothing the deletion did not see.
                auto gone = m_deletedWins.find(id);
                if (id > 0 && gone != m_deletedWins.end() && Contains(gone->second, w)) {
                    m_failTold[game] = false;
                    m_lastFail[game].clear();
                    continue;
                }
                if (id > 0) {
                    m_saves[id].push_back(w);
                    m_deleted.erase(id);
                    m_unsure.erase(id);
                }
                m_failTold[game] = false;
                m_lastFail[game].clear();
            } else if (what == "savefail") {
                int told = 0;
                l >> told;
                failed = true;
                failToldNow = told != 0;
            } else if (what == "deleted") {
                int id = 0;
                l >> id;
                m_deleted.insert(id);
                m_deletedTold[id] = m_deletedWins[id];
                m_unsure.erase(id);
                // Saves the deletion saw go; those it never saw stay owed.
                ForgetSeen(id);
            } else if (what == "deletefailed") {
                // Refused and still in the menu: nothing was deleted. What an
                // earlier deletion (another copy of the game's) saw stands.
                int id = 0;
                l >> id;
                if (deletedBefore) m_deletedWins[id] = winsBefore;
                else m_deletedWins.erase(id);
                if (!m_deletionsAsked[id].empty()) m_deletionsAsked[id].pop_back();
            } else if (what == "deletetold") {
                // Gone from the menu, the failure told: either way is true.
                int id = 0;
                l >> id;
                ForgetSeen(id);
            } else if (what == "chose") {
                l >> m_chose[game];
            } else if (what == "killed") {
                ++m_stats->kills;
                // A save cut short may have written the list or not: which
                // profile is current is known again at the next save. A
                // start writes no other current profile than the one it
                // found, so one cut short leaves it known.
                if (step.op != Op::Start || Wide(CurrentKilled)) {
                    if (step.op == Op::Start && m_current > 0) ++m_stats->excused[CurrentKilled];
                    m_current = -1;
                    m_currentToo.clear();
                }
            }
            if (what == "deleted" || what == "deletetold") {
                if (m_deletingNow == m_chose[game]) m_chose[game] = -1;
                // A profile the player deleted is no choice of the player's,
                // even where progress the deletion never saw brings it back.
                if (m_deletingNow == m_current) m_current = -1;
                m_currentToo.erase(m_deletingNow);
            }
        }
        // A failed save is told by a message about that failure, during the
        // call, or before it when it is the same failure (the game does not
        // tell one failure twice until a save succeeds).
        std::string failNow;
        for (const std::string& t : toldNow)
            if (IsSaveFailure(t)) failNow = t;
        if (!failNow.empty()) m_lastFail[game] = failNow;
        if (failed && broke.empty()) {
            const bool now = Wide(FailureMessageNow) ? failToldNow : !failNow.empty();
            // A failure told since the last good save: the game tells one
            // failure once (a deletion's may be of another folder than the
            // one it saves in).
            const bool before = Wide(EarlierFailureMessage) ? failToldBefore : !failBefore.empty();
            if (now) ++m_stats->excused[FailureMessageNow];
            else if (before) ++m_stats->excused[EarlierFailureMessage];
            else broke = "a failed save was not told";
            if (failToldNow) m_failTold[game] = true;
        }
        if (!broke.empty()) return broke;
        if (started) {
            m_listKept[game] = ListUnreadableTold(seen);
            broke = CheckStart(seen);
            // The profile the player plays on with.
            m_chose[game] = seen.current;
            return broke;
        }
        return std::string();
    }

    // Every file in the save folders' data/ folders, with its folder's index.
    static std::vector<std::pair<int, std::string>> DataFiles()
    {
        std::vector<std::pair<int, std::string>> files;
        for (int f = 0; f < kFolders; ++f) {
            const std::string data = g_m.folders[f] + "data/";
            std::error_code ec;
            if (!fs::is_directory(data, ec)) continue;
            for (const auto& e : fs::directory_iterator(data, ec)) files.emplace_back(f, e.path().string());
        }
        return files;
    }

    // Rule 2 after every step: no state file went back to an older or other
    // version of itself without the older bytes kept beside it.
    std::string CheckDisk(const Step& step)
    {
        std::map<std::string, FileSeen> now;
        for (const auto& [f, path] : DataFiles()) {
            FileSeen s;
            s.bytes = ReadBytes(path);
            auto was = m_files.find(path);
            if (was != m_files.end() && was->second.bytes == s.bytes) s = was->second;
            else s.ok = ReadContent(s.bytes, &s.content);
            now[path] = std::move(s);
        }
        std::string broke;
        // A copy kept aside and named to the player stays, byte for byte.
        for (const auto& [path, before] : m_files) {
            if (IsLive(path) || !Mentions(m_told, BaseName(path))) continue;
            auto it = now.find(path);
            if (it != now.end() && it->second.bytes == before.bytes) continue;
            ++m_stats->excused[KeptCopies];
            if (Wide(KeptCopies)) continue;
            broke = path.substr(Root().size()) + ", a copy kept aside and named to the player, is " +
                    (it == now.end() ? "gone" : "changed") + ", and no copy of the older bytes is kept";
            m_files = std::move(now);
            return broke;
        }
        for (const auto& [path, before] : m_files) {
            if (!before.ok || before.content.id == 0 || !IsLive(path)) continue;
            const Content& old = before.content;
            // What a deletion saw may go, once it is asked for: every
            // deletion asked, not only the last, since one cut short may be
            // finished at any later start, after another was asked.
            const std::vector<std::set<int>>& asked = m_deletionsAsked[old.id];
            if (std::any_of(asked.begin(), asked.end(), [&](const std::set<int>& w) { return Contains(w, old.wins); }))
                continue;
            if (m_deleted.count(old.id) || old.id == m_deletingNow) continue;
            auto it = now.find(path);
            if (it != now.end() && it->second.ok && it->second.content.id == old.id &&
                Contains(it->second.content.wins, old.wins))
                continue;
            // Kept aside in the same folder, or aside in another one: the
            // rule asks that the older bytes be kept, not where. A copy that
            // went apart is kept beside the one offered, in the folder the
            // game saves in, and its original elsewhere may then go.
            bool kept = false;
            for (const auto& [other, s] : now)
                kept = kept || (other != path && (FolderPart(other) == FolderPart(path) || !IsLive(other)) && s.ok &&
                                s.content.id == old.id && Contains(s.content.wins, old.wins));
            if (kept) continue;
            broke =
                path.substr(Root().size()) + " held profile #" + std::to_string(old.id) + " " + WinsText(old.wins) +
                "; now " +
                (it == now.end() ? std::string("gone")
                 : it->second.ok ? "#" + std::to_string(it->second.content.id) + " " + WinsText(it->second.content.wins)
                                 : std::string("damaged")) +
                ", and no copy of the older bytes is kept";
            break;
        }
        m_files = std::move(now);
        return broke;
    }

    static std::string Root() { return g_m.mounts[0].substr(0, g_m.mounts[0].size() - 2); }

private:
    struct Offer {
        int id = 0;
        std::string name;
        std::set<int> wins;
    };
    struct StartSeen {
        int current = -1;
        int folder = -1;
        std::vector<Offer> offered;
        std::string load;
        std::vector<std::string> told;
        bool struck[kFolders] = {false, false}; // a call failed there during the start
    };

    static std::set<int> ParseWins(const std::string& t)
    {
        std::set<int> wins;
        std::string digits;
        for (char c : t) {
            if (c >= '0' && c <= '9') digits += c;
            else if (!digits.empty()) {
                wins.insert(std::atoi(digits.c_str()));
                digits.clear();
            }
        }
        return wins;
    }
    static std::string FolderPart(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
    static std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
    // A profile's own state file ("<name>_state.xml"), not a copy kept aside.
    static bool IsLive(const std::string& path)
    {
        const std::string n = BaseName(path);
        return n.size() > 10 && n.compare(n.size() - 10, 10, "_state.xml") == 0 && n != "users.xml";
    }
    static bool Mentions(const std::vector<std::string>& texts, const std::string& what)
    {
        for (const std::string& t : texts)
            if (t.find(what) != std::string::npos) return true;
        return false;
    }

    // The checks after a start.
    std::string CheckStart(const StartSeen& s)
    {
        std::map<int, const Offer*> offered;
        for (const Offer& o : s.offered) {
            if (o.id == 0 || !m_made.count(o.id))
                return "offered \"" + o.name + "\" " + WinsText(o.wins) + ", which no game made";
            // What a deletion reported done saw: one asked later and cut
            // short by a kill may have gone through or not.
            if (m_deleted.count(o.id) && Contains(m_deletedTold[o.id], o.wins))
                return "offered \"" + o.name + "\" (#" + std::to_string(o.id) + "), which the player deleted";
            if (offered.count(o.id)) return "offered profile #" + std::to_string(o.id) + " twice";
            offered[o.id] = &o;
        }
        // Damage told must be true.
        for (const std::string& name : NamesTold(s, "profile corrupted:", "A damaged profile could not be read: ")) {
            // A deletion record is no damaged profile.
            if (!DamagedFileOf(s.folder, name, Wide(DamagedFile)))
                return "told that \"" + name + "\" is damaged, but no damaged file of it exists";
            if (!DamagedFileOf(s.folder, name, false)) ++m_stats->excused[DamagedFile];
        }
        // The profile played last is current again.
        // (Unknown when the start told that the list could not be read.)
        const bool anyListTold = s.load.compare(0, 13, "profiles list") == 0 || Mentions(s.told, "The profile list ");
        // Only a list told unreadable or damaged loses which profile was
        // current: one that merely lacked some profiles still names it.
        const bool listLost = ListUnreadableTold(s) || s.load.compare(0, 21, "profiles list rebuilt") == 0 ||
                              s.load.compare(0, 23, "profiles list corrupted") == 0 ||
                              Mentions(s.told, "The profile list was damaged") ||
                              Mentions(s.told, "The profile list is damaged");
        // So is the list of the other folder that holds the choice, told by
        // its folder.
        const bool choiceListLost =
            s.folder != m_currentFolder && m_currentFolder >= 0 &&
            Mentions(s.told, "The profile list in " + g_m.folders[m_currentFolder] + " cannot be read now");
        const bool listTold = Wide(CurrentListProblem) ? anyListTold : listLost || choiceListLost;
        // Only in the folder of that save: which of two folders' current
        // profiles a merge keeps is the store's to choose.
        // Nor when the start told that the profile of that name cannot be
        // read: a copy of it offered under a name of its own cannot be
        // told from another profile.
        const std::vector<std::string> unreadNow =
            NamesTold(s, "profile unreadable:", "A profile cannot be read and is left as it is: ");
        bool currentUnread = std::find(unreadNow.begin(), unreadNow.end(), m_currentName) != unreadNow.end();
        for (const auto& [id, name] : m_currentToo)
            currentUnread = currentUnread || std::find(unreadNow.begin(), unreadNow.end(), name) != unreadNow.end();
        // In another folder, the choice is known only from the folder that
        // holds it: when a message says by name that it cannot be read now,
        // the rule asks no more.
        const bool elsewhere = s.folder != m_currentFolder;
        const bool choiceOutOfReach = elsewhere && m_currentFolder >= 0 &&
                                      (g_m.modes[m_currentFolder] == Mode::Unreadable ||
                                       g_m.modes[m_currentFolder] == Mode::Missing || s.struck[m_currentFolder]) &&
                                      OutOfReachTold(s.told, g_m.folders[m_currentFolder]);
        // Or, when neither folder's list saw the other, a message says that
        // the choice there may be the later one.
        const bool choiceOrderTold =
            elsewhere && m_currentFolder >= 0 &&
            Mentions(s.told, "chosen in " + g_m.folders[m_currentFolder] + ", was played last");
        const bool currentWrong = m_current > 0 && offered.count(m_current) && s.current != m_current &&
                                  !m_currentToo.count(s.current) && !currentUnread;
        if (currentWrong && listTold) ++m_stats->excused[CurrentListProblem];
        else if (currentWrong && (Wide(CurrentElsewhere) ? elsewhere : choiceOutOfReach || choiceOrderTold))
            ++m_stats->excused[CurrentElsewhere];
        if (currentWrong && !listTold && !(Wide(CurrentElsewhere) ? elsewhere : choiceOutOfReach || choiceOrderTold))
            return "\"" + m_nameOf[m_current] + "\" #" + std::to_string(m_current) +
                   " was current at the last save, but the start made " +
                   (s.current > 0 ? "#" + std::to_string(s.current) : std::string("none")) + " current";
        for (const auto& [id, saves] : m_saves) {
            if (m_unsure.count(id)) continue;
            for (const std::set<int>& w : saves) {
                // Superseded by a later save that contains it.
                bool superseded = false;
                for (const std::set<int>& other : saves)
                    superseded = superseded || (&other != &w && other.size() > w.size() && Contains(other, w));
                if (superseded) continue;
                auto it = offered.find(id);
                if (it != offered.end() && Contains(it->second->wins, w)) continue;
                const std::string name = m_nameOf[id];
                // Exactly what the start told: a profile it could not read,
                // or the list of the folder it uses.
                const std::vector<std::string> unread =
                    NamesTold(s, "profile unreadable:", "A profile cannot be read and is left as it is: ");
                if (std::find(unread.begin(), unread.end(), name) != unread.end()) continue;
                if (UnreadFileTold(unread, id, w)) continue;
                if (ListUnreadableTold(s) && OnlyIn(id, w, s.folder)) continue;
                std::string where;
                if (KeptAndTold(s, id, w, &where)) continue;
                return "\"" + name + "\" #" + std::to_string(id) + " saved with " + WinsText(w) + " is " +
                       (it == offered.end() ? std::string("not offered")
                                            : "offered with " + WinsText(it->second->wins)) +
                       ", nor kept aside and told" +
                       (where.empty() ? std::string(" (no copy of it on disk)") : " (copies: " + where + ")");
            }
        }
        return std::string();
    }

    // The names a start told of, in the menu's line (`tag`) or in a box
    // (`text`).
    static std::vector<std::string> NamesTold(const StartSeen& s, const std::string& tag, const std::string& text)
    {
        std::vector<std::string> lists;
        if (s.load.compare(0, tag.size(), tag) == 0) lists.push_back(s.load.substr(tag.size()));
        for (const std::string& t : s.told) {
            const std::string::size_type at = t.find(text);
            if (at != std::string::npos) lists.push_back(t.substr(at + text.size()));
        }
        std::vector<std::string> names;
        for (const std::string& l : lists) {
            std::string::size_type from = 0;
            while (from <= l.size()) {
                const std::string::size_type comma = l.find(", ", from);
                names.push_back(l.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
                if (comma == std::string::npos) break;
                from = comma + 2;
            }
        }
        return names;
    }
    // Whether the start told that the list of its folder is left unread.
    static bool ListUnreadableTold(const StartSeen& s)
    {
        return s.load.compare(0, 25, "profiles list unreadable:") == 0 ||
               Mentions(s.told, "The profile list cannot be read and is left as it is");
    }
    // Whether a message names the folder as more than the one the game
    // could not save in (which says nothing of what lies there).
    static bool FolderTold(const std::vector<std::string>& texts, const std::string& folder)
    {
        const std::string moved = "The game cannot save in " + folder;
        for (std::string t : texts) {
            for (std::string::size_type at; (at = t.find(moved)) != std::string::npos;) t.erase(at, moved.size());
            if (t.find(folder) != std::string::npos) return true;
        }
        return false;
    }

    // Whether the save lies in a profile's file whose name the start told
    // as unreadable: a file that cannot be read is known by its name on
    // disk, which may be older than a name another copy of the game offered
    // it under and never managed to write.
    bool UnreadFileTold(const std::vector<std::string>& unread, int id, const std::set<int>& w) const
    {
        for (const auto& [f, path] : DataFiles()) {
            const std::string n = BaseName(path);
            std::string name;
            Content c;
            if (!IsLive(path) || !DecodeFileComponent(n.substr(0, n.size() - 10), &name) ||
                std::find(unread.begin(), unread.end(), NameForDisplay(name)) == unread.end())
                continue;
            if (ReadContent(ReadBytes(path), &c) && c.id == id && Contains(c.wins, w)) return true;
        }
        return false;
    }

    // Whether a message says by name that what lies in the folder cannot be
    // read or brought now, and stays there.
    static bool OutOfReachTold(const std::vector<std::string>& texts, const std::string& folder)
    {
        for (const std::string& t : texts)
            for (const std::string& at : {folder, folder + "data/"})
                if (t.find("saved in " + at + " cannot be read now") != std::string::npos ||
                    t.find("saved in " + at + " could not be brought") != std::string::npos ||
                    t.find("stays as it is in " + at + ".") != std::string::npos)
                    return true;
        return false;
    }
    static bool IsSaveFailure(const std::string& t)
    {
        return t.find("could not be saved in") != std::string::npos ||
               t.find("so it is not saved") != std::string::npos;
    }

    // Whether a message says that the folder cannot be read now.
    static bool UnreadNowTold(const std::vector<std::string>& texts, const std::string& folder)
    {
        for (const std::string& t : texts)
            if (t.find(folder + " cannot be read now") != std::string::npos) return true;
        return false;
    }

    // The saves of a profile that a deletion saw are owed no more.
    void ForgetSeen(int id)
    {
        std::vector<std::set<int>>& saves = m_saves[id];
        saves.erase(std::remove_if(saves.begin(), saves.end(),
                                   [&](const std::set<int>& w) { return Contains(m_deletedWins[id], w); }),
                    saves.end());
    }

    // Whether every copy of the save lies in that folder's own state files.
    bool OnlyIn(int id, const std::set<int>& w, int folder) const
    {
        for (int f = 0; f < kFolders; ++f) {
            const std::string data = g_m.folders[f] + "data/";
            std::error_code ec;
            if (!fs::is_directory(data, ec)) continue;
            for (const auto& e : fs::directory_iterator(data, ec)) {
                Content c;
                if (ReadContent(ReadBytes(e.path().string()), &c) && c.id == id && Contains(c.wins, w) &&
                    (f != folder || !IsLive(e.path().string())))
                    return false;
            }
        }
        return true;
    }

    bool DamagedFileOf(int folder, const std::string& name, bool recordsToo) const
    {
        if (folder < 0) return true;
        const std::string data = g_m.folders[folder] + "data/";
        const std::string start = EncodeFileComponent(name) + "_state.xml";
        std::error_code ec;
        if (!fs::is_directory(data, ec)) return false;
        for (const auto& e : fs::directory_iterator(data, ec)) {
            const std::string n = e.path().filename().string();
            if (n.compare(0, start.size(), start) != 0) continue;
            if (!recordsToo && n.find(".deleted-") != std::string::npos) continue;
            Content c;
            if (!ReadContent(ReadBytes(e.path().string()), &c)) return true;
        }
        return false;
    }

    // A copy of the save in a file the player was told of: kept aside and
    // named in a message, or in a save folder out of reach that this start
    // named.
    bool KeptAndTold(const StartSeen& s, int id, const std::set<int>& w, std::string* where) const
    {
        for (const auto& [f, path] : DataFiles()) {
            Content c;
            if (!ReadContent(ReadBytes(path), &c) || c.id != id || !Contains(c.wins, w)) continue;
            *where += (where->empty() ? "" : ", ") + path.substr(Root().size());
            // In a save folder out of reach that this start named: whatever
            // lies there, a copy kept aside included, stays, and a start that
            // can read the folder offers or names it.
            // A folder is out of reach when a message says so by name, and
            // a start could not read it.
            const bool unreadable = g_m.modes[f] == Mode::Unreadable || g_m.modes[f] == Mode::Missing;
            if (f != s.folder) {
                const bool narrow = (unreadable || s.struck[f]) && OutOfReachTold(s.told, g_m.folders[f]);
                const bool wide = (unreadable || s.struck[f]) && FolderTold(s.told, g_m.folders[f]);
                if (Wide(FolderOutOfReach) ? wide : narrow) {
                    ++m_stats->excused[FolderOutOfReach];
                    return true;
                }
            }
            if (IsLive(path)) {
                // The start's own folder, when a call failed there and the
                // start said plainly that the folder cannot be read now: the
                // rule asks no more of a start than to name what it could
                // not read.
                if (f == s.folder && s.struck[f] && UnreadNowTold(s.told, g_m.folders[f])) return true;
                // Named with its folder by this start (left out of the menu, or not brought).
                for (const std::string& t : s.told)
                    if (t.find(NameForDisplay(m_nameOf.at(id))) != std::string::npos &&
                        t.find(g_m.folders[f]) != std::string::npos)
                        return true;
            } else if (Mentions(m_told, BaseName(path))) {
                return true;
            }
        }
        return false;
    }

    Stats* m_stats;
    std::map<int, std::vector<std::set<int>>> m_saves; // identity -> reported saves (levels won)
    std::map<int, std::string> m_nameOf;
    std::set<int> m_made;
    std::set<int> m_deleted;
    std::set<int> m_unsure;
    std::map<int, std::set<int>> m_deletedWins; // what the player saw of a profile deleted
    std::map<int, std::set<int>> m_deletedTold; // what the deletion last reported done saw
    int m_deletingNow = -1;                     // the profile the step deletes
    int m_current = -1;                         // the current profile at the last save reported
    int m_currentFolder = -1;
    std::string m_currentName;               // its name then
    std::map<int, std::string> m_currentToo; // current at a failed save since, and its name then
    int m_folderOf[2] = {-1, -1};
    std::vector<std::string> m_told;
    bool m_failTold[2] = {false, false}; // any message since the last good save (the wide model)
    std::string m_lastFail[2];           // the last failure told since the last good save
    int m_chose[2] = {-1, -1};           // the profile the player chose or played last
    bool m_listKept[2] = {false, false}; // per game: its start left the list unread
    std::map<std::string, FileSeen> m_files;
    // What the player saw at each deletion asked of a profile and not refused.
    std::map<int, std::vector<std::set<int>>> m_deletionsAsked;
};

// ---- one run ----

std::string StepText(const Step& s)
{
    std::string t = std::string(s.game ? "second: " : "") + kOpNames[int(s.op)];
    switch (s.op) {
    case Op::Make:
        t += " \"" + std::string(kNames[s.a % kNameCount]) + "\"";
        break;
    case Op::Fault:
        t += std::string(s.a % kFolders ? " fallback " : " usual ") + kModeNames[s.b];
        break;
    case Op::Writes:
        t += " " + std::to_string(s.b) + "/1000 fail";
        break;
    case Op::Clock:
        t += (s.b ? " back " : " ahead ") + std::to_string(s.a) + " h";
        break;
    case Op::Lock: {
        static const char* const kinds[] = {"a file", "a folder", "a dangling link", "no locks", "another user's"};
        t += std::string(s.a % kFolders ? " fallback: " : " usual: ") + kinds[s.b % 5];
        break;
    }
    case Op::Start:
        t += s.a ? " a second copy" : "";
        break;
    case Op::Win:
    case Op::Current:
    case Op::Delete:
        t += " #" + std::to_string(s.a);
        break;
    default:
        break;
    }
    if (s.kill >= 0) t += " (killed after " + std::to_string(s.kill) + " calls)";
    return t;
}

// The game's lock file in a folder made into something no lock can be taken on.
void SetLockFile(int folder, int kind, bool inUse)
{
    const std::string path = g_m.folders[folder] + SaveFolderLock::kFileName;
    std::error_code ec;
    // A lock file in use stays: removing it would let another game lock a
    // new file of the same name.
    if (kind >= 3 || inUse) return;
    fs::remove_all(path, ec);
    if (kind != 0 && fs::is_directory(g_m.folders[folder], ec)) {
        fs::create_directories(g_m.folders[folder], ec);
        if (kind == 1) fs::create_directories(path, ec);
        if (kind == 2) fs::create_symlink(g_m.folders[folder] + "nowhere", path, ec);
    }
}

void SetEnv(const std::string& root)
{
    setenv("XDG_DATA_HOME", (root + "/u").c_str(), 1);
    // The second candidate can never be made: the fallback follows the usual.
    std::ofstream(root + "/s") << "a file where a folder would be";
    setenv("XDG_STATE_HOME", (root + "/s/state").c_str(), 1);
    g_m = Machine();
    g_m.root = root + "/";
    g_m.mounts[0] = root + "/u/";
    g_m.mounts[1] = root + "/app/";
    g_m.folders[0] = root + "/u/" + kSub + "/";
    g_m.folders[1] = root + "/app/";
    fs::create_directories(g_m.folders[1]);
}

// The save folders' files with the mark each state file carries (a trace's
// aid when a seed is read by hand).
std::string FilesText(const std::string& root)
{
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string path = it->path().string().substr(root.size() + 1);
        std::ifstream in(it->path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        profilestore::ProfileMark mark;
        Content c;
        std::string line = "        = " + path;
        if (profilestore::ProfileStore::ReadMark(text, &mark)) {
            line += "  [" + mark.name + " saves " + std::to_string(mark.saves) + " order " + std::to_string(mark.order);
            if (ReadContent(text, &c)) line += " #" + std::to_string(c.id) + " " + WinsText(c.wins);
            line += "]";
        } else if (path.size() > 9 && path.compare(path.size() - 9, 9, "users.xml") == 0) {
            // The list's own order and the profile it names current.
            line += "  " + text.substr(0, text.find('>') + 1);
            const std::size_t active = text.find("\" Active=\"1\"");
            const std::size_t name = active == std::string::npos ? active : text.rfind("Name=\"", active);
            if (name != std::string::npos) line += " current " + text.substr(name + 6, active - name - 6);
        } else if (path.find("Players.xml") != std::string::npos || path.find(".xml") == std::string::npos) {
            line += "  (" + std::to_string(text.size()) + " bytes)";
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

std::string SimRoot()
{
    std::string pattern =
        (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
        "/kv-store-sim-XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    return made ? made : "";
}

struct EnvKeep {
    std::string data, state;
    bool hadData = false, hadState = false;
    EnvKeep()
    {
        if (const char* d = std::getenv("XDG_DATA_HOME")) hadData = true, data = d;
        if (const char* s = std::getenv("XDG_STATE_HOME")) hadState = true, state = s;
    }
    ~EnvKeep()
    {
        if (hadData) setenv("XDG_DATA_HOME", data.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        if (hadState) setenv("XDG_STATE_HOME", state.c_str(), 1);
        else unsetenv("XDG_STATE_HOME");
    }
};

} // namespace

std::string Run(const std::vector<Step>& steps, Stats* stats, std::string* trace)
{
    const auto began = std::chrono::steady_clock::now();
    const EnvKeep env;
    const std::string root = SimRoot();
    SetEnv(root);
    GameSide first;
    g_maxId = g_maxLevel = g_children = 0;
    g_side = &first;
    Child child;
    Model model(stats);
    platform::SetSystemCallsForTest(&kSimCalls);
    // A start with no folder to save in says so on the terminal.
    std::fflush(stderr);
    const int savedErr = dup(2);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, 2);
    close(null);
    std::string broke;
    for (std::size_t i = 0; i < steps.size() && broke.empty(); ++i) {
        const Step& s = steps[i];
        std::string report;
        int game = s.game;
        switch (s.op) {
        case Op::Fault:
        case Op::Writes:
        case Op::Clock:
        case Op::Lock:
            Apply(s);
            if (s.op == Op::Fault && Mode(s.b) != Mode::Fine) ++stats->faults;
            if (s.op == Op::Lock) SetLockFile(s.a % kFolders, s.b % 5, first.running || child.pid > 0);
            if (child.pid > 0) Ask(child, s);
            break;
        case Op::Script: {
            // A script's own store: a state file of no profile.
            CGameState st;
            st.AddState("Seen", "1");
            const std::string data = g_m.folders[s.a % kFolders] + "data/";
            std::error_code ec;
            fs::create_directories(data, ec);
            std::ofstream(data + "Gallery_state.xml") << BuildStateFileText(st, nullptr);
            break;
        }
        default:
            if (s.op == Op::Start && s.a == 1) {
                // A second copy of the game starts beside the first.
                game = 1;
                if (child.pid < 0 && Fork(child)) report = Ask(child, Step{Op::Start});
            } else if (game == 1) {
                if (child.pid > 0) report = Ask(child, s);
            } else {
                report = PlayArmed(s);
            }
            if (game == 1 && child.pid > 0 &&
                (report.find("quit\n") != std::string::npos || report.find("crash\n") != std::string::npos ||
                 report.find("killed\n") != std::string::npos || report.find("refused") != std::string::npos ||
                 report.find("gone\n") != std::string::npos))
                Reap(child);
            broke = model.Take(report, game, s);
            break;
        }
        if (broke.empty()) broke = model.CheckDisk(s);
        ++stats->steps;
        if (trace) {
            std::string shown;
            std::istringstream in(report);
            std::string line;
            while (std::getline(in, line)) {
                if (line.compare(0, 5, "told ") == 0) line = "told \"" + Unhex(line.substr(5)) + "\"";
                if (line.compare(0, 5, "load ") == 0) line = "load \"" + Unhex(line.substr(5)) + "\"";
                if (line.compare(0, 6, "offer ") == 0 || line.compare(0, 5, "made ") == 0) {
                    std::istringstream l(line);
                    std::string what, id, h, rest;
                    l >> what >> id >> h;
                    std::getline(l, rest);
                    line = what + " #" + id + " \"" + Unhex(h) + "\"" + rest;
                }
                shown += "\n      " + line;
            }
            *trace += std::to_string(i) + ": " + StepText(s) + shown + "\n";
            if (std::getenv("KV_STORE_SIM_FILES")) *trace += FilesText(root);
        }
        if (!broke.empty()) broke = "step " + std::to_string(i) + " (" + StepText(s) + "): " + broke;
    }
    platform::SetSystemCallsForTest(nullptr);
    std::fflush(stderr);
    dup2(savedErr, 2);
    close(savedErr);
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        Reap(child);
    }
    if (first.running) EndGame();
    g_side = nullptr;
    std::error_code ec;
    fs::remove_all(root, ec);
    stats->seconds +=
        long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
    return broke;
}

std::vector<Step> MakeSteps(uint64_t seed, int count)
{
    std::mt19937_64 r(seed);
    // Playing is common; faults, crashes and second games rarer.
    const std::pair<Op, int> weights[] = {{Op::Start, 14},  {Op::Make, 8},   {Op::Win, 20},  {Op::Save, 8},
                                          {Op::Current, 2}, {Op::Delete, 4}, {Op::Quit, 9},  {Op::Crash, 3},
                                          {Op::Fault, 9},   {Op::Writes, 2}, {Op::Clock, 2}, {Op::Lock, 2},
                                          {Op::Script, 1}};
    int total = 0;
    for (const auto& w : weights) total += w.second;
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        int pick = int(r() % uint64_t(total));
        Step s{Op::Start};
        for (const auto& w : weights) {
            if (pick < w.second) {
                s.op = w.first;
                break;
            }
            pick -= w.second;
        }
        switch (s.op) {
        case Op::Start:
            s.a = r() % 5 == 0 ? 1 : 0;
            break;
        case Op::Make:
            s.a = int(r() % kNameCount);
            break;
        case Op::Fault: {
            // The fallback is the game's own folder: it may be read-only
            // (installed for all users), never gone.
            s.a = r() % 10 < 7 ? 0 : 1;
            const Mode modes[] = {Mode::Fine,     Mode::Fine,    Mode::Fine,        Mode::Unreadable,
                                  Mode::ReadOnly, Mode::Missing, Mode::DataReadOnly};
            const Mode fallback[] = {Mode::Fine, Mode::Fine, Mode::ReadOnly, Mode::DataReadOnly};
            s.b = s.a == 0 ? int(modes[r() % 7]) : int(fallback[r() % 4]);
            break;
        }
        case Op::Writes:
            s.a = int(r() % 1000);
            s.b = r() % 3 == 0 ? 100 : 0;
            // KV_STORE_SIM_CALM: no transient faults (only folders, kills, second games).
            if (std::getenv("KV_STORE_SIM_CALM")) s.b = 0;
            break;
        case Op::Clock:
            s.a = int(r() % 72) + 1;
            s.b = int(r() % 2);
            break;
        case Op::Lock:
            s.a = int(r() % kFolders);
            s.b = int(r() % 5);
            break;
        case Op::Script:
            s.a = int(r() % kFolders);
            break;
        default:
            s.a = int(r() % 8);
            break;
        }
        if (s.op != Op::Start && s.op != Op::Fault && s.op != Op::Writes && s.op != Op::Clock && s.op != Op::Lock &&
            s.op != Op::Script)
            s.game = r() % 4 == 0 ? 1 : 0;
        // A fifth of the steps that touch the disk are cut short somewhere.
        if ((s.op == Op::Start || s.op == Op::Make || s.op == Op::Save || s.op == Op::Current || s.op == Op::Delete ||
             s.op == Op::Quit) &&
            r() % 5 == 0)
            s.kill = int(r() % 60);
        steps.push_back(s);
    }
    return steps;
}

namespace {

// Which rule a failure broke, so that shortening keeps to the same fault.
std::string KindOf(const std::string& broke)
{
    static const char* const kinds[] = {"no copy of the older bytes",
                                        "is offered with",
                                        "is not offered",
                                        "no game made",
                                        "player deleted",
                                        "twice",
                                        "is damaged",
                                        "was not told",
                                        "current"};
    for (const char* k : kinds)
        if (broke.find(k) != std::string::npos) return k;
    return broke;
}

} // namespace

std::vector<Step> Shorten(std::vector<Step> steps, std::string* broke)
{
    Stats ignored;
    const std::string kind = KindOf(*broke);
    const std::size_t at = std::size_t(std::strtoul(broke->c_str() + 5, nullptr, 10));
    if (at + 1 < steps.size()) steps.resize(at + 1);
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = steps.size(); i-- > 0;) {
            std::vector<Step> fewer = steps;
            fewer.erase(fewer.begin() + long(i));
            const std::string still = Run(fewer, &ignored);
            if (!still.empty() && KindOf(still) == kind) {
                steps.swap(fewer);
                *broke = still;
                again = true;
            }
        }
        // Kills that are not needed go too.
        for (Step& s : steps) {
            if (s.kill < 0) continue;
            const int kill = s.kill;
            s.kill = -1;
            const std::string still = Run(steps, &ignored);
            if (still.empty() || KindOf(still) != kind) s.kill = kill;
            else *broke = still;
        }
    }
    return steps;
}

std::string Describe(const std::vector<Step>& steps)
{
    std::string t;
    for (const Step& s : steps)
        t += "    {Op::" + std::string(kOpNames[int(s.op)]) + ", " + std::to_string(s.game) + ", " +
             std::to_string(s.a) + ", " + std::to_string(s.b) + ", " + std::to_string(s.kill) + "}, // " + StepText(s) +
             "\n";
    return t;
}

} // namespace storesim
