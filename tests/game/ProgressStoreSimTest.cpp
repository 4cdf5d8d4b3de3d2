// The progress store run against a simulated disk: seeded, reproducible
// sequences of starts in either save folder, new profiles, won levels, saves,
// deletions, quits, crashes, second games, clock jumps and folder faults,
// with the "process" killed between any two file operations. After every
// start the store's four rules are checked against a plain model of what the
// game reported saved and deleted. A failure prints its seed and the
// shortest step list found. KV_STORE_SIM_SEEDS=<n> runs more seeds;
// KV_STORE_SIM_SEED=<n> one seed (KV_STORE_SIM_TRACE=1 prints its steps).
#include "framework/HtmlLog.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "src/Base/ProfileStore/ProfileStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using profilestore::ProfileMark;
using profilestore::ProfileStore;
using profilestore::ReadResult;
using profilestore::StoreOutcome;

namespace {

constexpr int kFolders = 2; // the usual folder, then the fallback
bool g_trace = false;

struct Killed {};

enum class Mode { Fine, Unreadable, ReadOnly, Missing };

// Real temporary folders with faults the seed chooses.
class SimFiles : public profilestore::StoreFiles {
public:
    std::string root;
    Mode modes[kFolders] = {Mode::Fine, Mode::Fine};
    double failRate = 0; // each write, rename or removal
    std::mt19937_64 random{1};
    long killIn = -1;           // file operations left before the process dies; -1 never
    long profileWrites = 0;     // writes, renames and removals of state files
    int64_t clock = 1700000000; // the simulated wall clock, seconds
    uint64_t tokens = 0;

    std::string Folder(int i) const { return root + "/f" + std::to_string(i) + "/"; }
    int FolderOf(const std::string& path) const
    {
        for (int i = 0; i < kFolders; ++i)
            if (path.compare(0, Folder(i).size(), Folder(i)) == 0) return i;
        return -1;
    }
    void Count(const std::string& path)
    {
        if (path.size() > 10 && path.compare(path.size() - 10, 10, "_state.xml") == 0) ++profileWrites;
    }
    void Trace(const char* op, const std::string& what) const
    {
        if (g_trace) std::fprintf(stderr, "    %s %s\n", op, what.c_str());
    }
    void Step()
    {
        if (killIn == 0) throw Killed{};
        if (killIn > 0) --killIn;
    }
    // A transient fault of a call that changes the disk.
    int Fault(const std::string& path)
    {
        const int f = FolderOf(path);
        if (f >= 0) {
            if (modes[f] == Mode::Missing) return ENOENT;
            if (modes[f] != Mode::Fine) return modes[f] == Mode::ReadOnly ? EROFS : EACCES;
        }
        std::uniform_real_distribution<double> d(0, 1);
        if (failRate > 0 && d(random) < failRate) {
            static const int errors[] = {EIO, ENOSPC, EACCES};
            return errors[random() % 3];
        }
        return 0;
    }
    void Stamp(const std::string& path)
    {
        struct timespec t[2] = {{clock, 0}, {clock, 0}};
        utimensat(AT_FDCWD, path.c_str(), t, 0);
    }

    ReadResult Read(const std::string& path, std::string* data, std::size_t maxBytes, int* error) override
    {
        Step();
        const int f = FolderOf(path);
        if (f >= 0 && modes[f] == Mode::Unreadable) {
            *error = EACCES;
            return ReadResult::Refused;
        }
        if (f >= 0 && modes[f] == Mode::Missing) return ReadResult::Missing;
        std::ifstream in(path, std::ios::binary);
        if (!in) return ReadResult::Missing;
        std::ostringstream all;
        all << in.rdbuf();
        *data = all.str();
        return data->size() > maxBytes ? ReadResult::TooLarge : ReadResult::Ok;
    }
    bool WriteWhole(const std::string& path, const std::string& data) override
    {
        Trace("write", path);
        Step();
        Count(path);
        if (int e = Fault(path)) {
            errno = e;
            return false;
        }
        const std::string temp = path + ".~tmp" + std::to_string(random() % 900000 + 100000);
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << data;
            if (!out) {
                errno = EIO;
                return false;
            }
        }
        Step(); // killed with the temporary written
        std::error_code ec;
        fs::rename(temp, path, ec);
        if (ec) {
            fs::remove(temp, ec);
            errno = EIO;
            return false;
        }
        Stamp(path);
        return true;
    }
    bool Rename(const std::string& from, const std::string& to) override
    {
        Trace("rename", from + " " + to);
        Step();
        Count(from);
        if (int e = Fault(from)) {
            errno = e;
            return false;
        }
        std::error_code ec;
        if (!fs::exists(from)) {
            errno = ENOENT;
            return false;
        }
        fs::rename(from, to, ec);
        if (ec) errno = ec.value();
        return !ec;
    }
    bool Remove(const std::string& path) override
    {
        Trace("remove", path);
        Step();
        Count(path);
        if (int e = Fault(path)) {
            errno = e;
            return false;
        }
        std::error_code ec;
        fs::remove(path, ec);
        return !fs::exists(path);
    }
    bool List(const std::string& folder, std::vector<std::string>* names) override
    {
        Step();
        names->clear();
        const int f = FolderOf(folder);
        if (f >= 0 && modes[f] == Mode::Unreadable) {
            errno = EACCES;
            return false;
        }
        if ((f >= 0 && modes[f] == Mode::Missing) || !fs::is_directory(folder)) return true;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file()) names->push_back(e.path().filename().string());
        return true;
    }
    bool MakeFolder(const std::string& folder) override
    {
        Step();
        if (int e = Fault(folder + "x")) {
            errno = e;
            return false;
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        return fs::is_directory(folder);
    }
    std::string NewToken() override { return "t" + std::to_string(++tokens); }
};

enum class Op { Start, Make, Win, Save, Delete, Quit, Crash, Second, Clock, Fault, Writes, Script };
const char* const kOpNames[] = {"start", "make",   "win",   "save",  "delete", "quit",
                                "crash", "second", "clock", "fault", "writes", "script"};

struct Step {
    Op op;
    uint64_t seed; // what the step decides (which profile, where a kill lands...)
};

struct Stats {
    long starts = 0, checks = 0, kills = 0, faults = 0, steps = 0;
};

// What the game reported: per folder, the saves of each profile (by its
// identity) and the deletions.
struct Reported {
    std::string name;
    uint64_t saves = 0;
    int levels = 0;
};

class Sim {
public:
    Sim(const std::string& root, Stats* stats) : m_stats(stats) { m_files.root = root; }

    // Runs the steps; "" when every rule held, else what broke.
    std::string Run(const std::vector<Step>& steps)
    {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            std::string broke;
            try {
                broke = Do(steps[i]);
            } catch (const Killed&) {
                ++m_stats->kills;
                Crash();
            }
            m_files.killIn = -1;
            if (broke.empty()) broke = CheckDisk();
            ++m_stats->steps;
            if (g_trace)
                std::fprintf(stderr, "%zu %s game=%d modes=%d%d %s\n", i, kOpNames[int(steps[i].op)],
                             m_game ? m_game->folder : -1, int(m_files.modes[0]), int(m_files.modes[1]),
                             m_trace.c_str());
            m_trace.clear();
            if (!broke.empty()) return "step " + std::to_string(i) + " (" + kOpNames[int(steps[i].op)] + "): " + broke;
        }
        return std::string();
    }

private:
    struct Game {
        std::unique_ptr<ProfileStore> store;
        ProfileStore::Players players;
        int folder = 0;
    };

    SimFiles m_files;
    Stats* m_stats;
    std::string m_trace;
    std::unique_ptr<Game> m_game;
    std::map<std::string, Reported> m_saved[kFolders]; // identity -> reported save
    std::set<std::string> m_deleted[kFolders];         // identities reported deleted
    // Per folder: identity -> the copies deleted there.
    std::map<std::string, std::vector<ProfileMark>> m_deletedMarks[kFolders];
    std::set<std::string> m_maybeDeleted;        // deletions cut short
    std::set<std::string> m_made;                // every identity a game gave out
    std::map<std::string, std::string> m_nameOf; // identity -> name
    int m_nextName = 0;
    // The marks last seen on disk, per folder and file name.
    std::map<std::string, ProfileMark> m_seen[kFolders];

    static int Levels(const Player& p)
    {
        const CGameStateRecord* r = const_cast<Player&>(p).GetGameState()->GetState("LevelsWon");
        return r ? r->GetSize() : 0;
    }

    void ArmKill(std::mt19937_64& r)
    {
        // A third of the steps that touch the disk are cut short somewhere.
        if (r() % 3 == 0) m_files.killIn = long(r() % 24);
    }

    void Crash() { m_game.reset(); }

    void RecordSaves(const StoreOutcome& o)
    {
        for (const std::string& name : o.saved) {
            auto it = std::find_if(m_game->players.begin(), m_game->players.end(),
                                   [&](const auto& p) { return p->GetName() == name; });
            if (it == m_game->players.end()) continue;
            const ProfileMark mark = m_game->store->MarkOf(name);
            Reported& r = m_saved[m_game->folder][mark.id];
            r.name = name;
            r.saves = std::max(r.saves, mark.saves);
            r.levels = std::max(r.levels, Levels(**it));
        }
    }

    std::string Do(const Step& s)
    {
        std::mt19937_64 r(s.seed);
        switch (s.op) {
        case Op::Start:
            if (!m_game) return Start(r);
            return std::string();
        case Op::Clock: {
            // An hour to a few days, either way.
            const int64_t jump = int64_t(r() % 200000) + 3600;
            m_files.clock += (r() % 2) ? jump : -jump;
            return std::string();
        }
        case Op::Fault: {
            const int f = int(r() % kFolders);
            const Mode modes[] = {Mode::Fine, Mode::Fine, Mode::Unreadable, Mode::ReadOnly, Mode::Missing};
            m_files.modes[f] = modes[r() % 5];
            if (m_files.modes[f] != Mode::Fine) ++m_stats->faults;
            return std::string();
        }
        case Op::Writes:
            m_files.failRate = (r() % 3 == 0) ? 0.15 : 0;
            return std::string();
        case Op::Script: {
            // A script's own store beside the profiles: never a profile.
            CGameState st;
            st.AddState("Seen", "1");
            const std::string data = m_files.Folder(int(r() % kFolders)) + "data/";
            fs::create_directories(data);
            std::ofstream(data + "Gallery_state.xml") << BuildStateFileText(st, nullptr);
            return std::string();
        }
        default:
            break;
        }
        if (!m_game) return std::string();
        Game& g = *m_game;
        switch (s.op) {
        case Op::Make: {
            const std::string name = "P" + std::to_string(m_nextName++);
            ArmKill(r);
            std::string why;
            if (!g.store->Make(name, &why)) return std::string();
            const std::string id = g.store->MarkOf(name).id;
            m_made.insert(id);
            m_nameOf[id] = name;
            m_trace = "made " + name + " " + id;
            CGameState st;
            st.SetPath(g.store->StatePath(name));
            g.players.push_back(std::make_unique<Player>(name, std::move(st)));
            RecordSaves(g.store->Save(g.players));
            return std::string();
        }
        case Op::Win: {
            if (g.players.empty()) return std::string();
            Player& p = *g.players[r() % g.players.size()];
            p.GetGameState()->AddState("LevelsWon", std::to_string(Levels(p) + 1));
            return std::string();
        }
        case Op::Save:
        case Op::Quit: {
            ArmKill(r);
            RecordSaves(g.store->Save(g.players));
            if (s.op == Op::Quit) m_game.reset();
            return std::string();
        }
        case Op::Crash:
            m_game.reset();
            return std::string();
        case Op::Delete: {
            if (g.players.empty()) return std::string();
            const std::size_t at = r() % g.players.size();
            const std::string name = g.players[at]->GetName();
            const std::string id = g.store->MarkOf(name).id;
            const ProfileMark deletedMark = g.store->MarkOf(name);
            ArmKill(r);
            m_maybeDeleted.insert(id);
            std::string why;
            if (!g.store->Delete(name, &why)) {
                m_maybeDeleted.erase(id);
                return std::string();
            }
            m_deleted[g.folder].insert(id);
            m_deletedMarks[g.folder][id].push_back(deletedMark);
            m_maybeDeleted.erase(id);
            m_trace = "deleted " + name + " " + id;
            g.players.erase(g.players.begin() + long(at));
            RecordSaves(g.store->Save(g.players));
            return std::string();
        }
        case Op::Second: {
            // A second game on the same folder that changes nothing: its
            // quit must write nothing at all.
            Game b;
            b.folder = g.folder;
            b.store = std::make_unique<ProfileStore>(m_files, m_files.Folder(g.folder), "data/users.xml");
            // Its own start merges nothing: two games never share a folder
            // (the second is refused); this one only shows that quitting
            // without a change rewrites nothing.
            b.store->Load({}, b.players);
            const long before = m_files.profileWrites;
            b.store->Save(b.players);
            if (m_files.profileWrites != before) return "a second game that changed nothing rewrote a profile";
            return std::string();
        }
        default:
            return std::string();
        }
    }

    bool DeletedAnywhere(const std::string& id) const
    {
        for (const auto& d : m_deleted)
            if (d.count(id)) return true;
        return false;
    }

    std::vector<std::string> Others(int here) const
    {
        std::vector<std::string> others;
        for (int i = 0; i < kFolders; ++i)
            if (i != here) others.push_back(m_files.Folder(i));
        return others;
    }

    // The marks of a folder's state files (read past the faults).
    std::map<std::string, ProfileMark> MarksIn(int f) const
    {
        std::map<std::string, ProfileMark> marks;
        const std::string data = m_files.Folder(f) + "data/";
        if (!fs::is_directory(data)) return marks;
        for (const auto& e : fs::directory_iterator(data)) {
            const std::string n = e.path().filename().string();
            if (n.size() < 10 || n.compare(n.size() - 10, 10, "_state.xml") != 0) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream all;
            all << in.rdbuf();
            ProfileMark m;
            if (ProfileStore::ReadMark(all.str(), &m)) marks[n] = m;
        }
        return marks;
    }

    bool HasKept(int f, const std::string& name, const std::string& tag) const
    {
        const std::string start = EncodeFileComponent(name) + "_state.xml" + tag;
        for (const auto& e : fs::directory_iterator(m_files.Folder(f) + "data/"))
            if (e.path().filename().string().rfind(start, 0) == 0) return true;
        return false;
    }

    // Kept copies of a file with this tag hold these marks.
    bool KeptWithMark(int f, const std::string& file, const ProfileMark& mark) const
    {
        const std::string data = m_files.Folder(f) + "data/";
        for (const auto& e : fs::directory_iterator(data)) {
            const std::string n = e.path().filename().string();
            if (n.rfind(file + ".old-", 0) != 0 && n.rfind(file + ".other-", 0) != 0) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream all;
            all << in.rdbuf();
            ProfileMark m;
            if (ProfileStore::ReadMark(all.str(), &m) && m.id == mark.id && m.saves == mark.saves) return true;
        }
        return false;
    }

    // A copy kept aside holds that profile's progress of at least so many levels.
    bool KeptWithLevels(int f, const std::string& file, const std::string& id, int levels) const
    {
        for (const auto& e : fs::directory_iterator(m_files.Folder(f) + "data/")) {
            const std::string n = e.path().filename().string();
            if (n.rfind(file + ".old-", 0) != 0 && n.rfind(file + ".other-", 0) != 0) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream all;
            all << in.rdbuf();
            ProfileMark m;
            XMLDocument doc("GameState");
            if (!ProfileStore::ReadMark(all.str(), &m) || m.id != id || !doc.LoadFromText(all.str())) continue;
            CGameState st;
            ReadGameStates(*doc.GetRoot(), st);
            const CGameStateRecord* r = st.GetState("LevelsWon");
            if ((r ? int(r->GetSize()) : 0) >= levels) return true;
        }
        return false;
    }

    // Rule 2 on the disk after every step: no state file goes back to an
    // older save of its profile, and none vanishes unrecorded.
    std::string CheckDisk()
    {
        for (int f = 0; f < kFolders; ++f) {
            std::map<std::string, ProfileMark> now = MarksIn(f);
            for (const auto& [file, before] : m_seen[f]) {
                auto it = now.find(file);
                if (it == now.end()) {
                    if (!fs::exists(m_files.Folder(f) + "data/" + file + ".deleted-" + before.id))
                        return "folder " + std::to_string(f) + ": " + file + " vanished without a deletion record";
                    continue;
                }
                const ProfileMark& m = it->second;
                if (m.id != before.id)
                    return "folder " + std::to_string(f) + ": " + file + " now holds another profile (" + m.id +
                           " over " + before.id + ")";
                if (m.saves < before.saves)
                    return "folder " + std::to_string(f) + ": " + file + " went back from save " +
                           std::to_string(before.saves) + " to " + std::to_string(m.saves);
            }
            m_seen[f] = now;
        }
        return std::string();
    }

    std::string Start(std::mt19937_64& r)
    {
        // The game's own choice: the first folder it can write to.
        int here = -1;
        for (int i = 0; i < kFolders && here < 0; ++i)
            if (m_files.modes[i] == Mode::Fine) here = i;
        if (here < 0) return std::string();
        ++m_stats->starts;
        auto g = std::make_unique<Game>();
        g->folder = here;
        g->store = std::make_unique<ProfileStore>(m_files, m_files.Folder(here), "data/users.xml");
        ArmKill(r);
        const std::map<std::string, ProfileMark> before = MarksIn(here);
        const StoreOutcome o = g->store->Load(Others(here), g->players);
        m_files.killIn = -1;
        m_game = std::move(g);
        ++m_stats->checks;
        return CheckStart(here, o, before);
    }

    // The four rules after a start in `here`.
    std::string CheckStart(int here, const StoreOutcome& o, const std::map<std::string, ProfileMark>& before)
    {
        Game& g = *m_game;
        std::set<int> readable;
        for (int i = 0; i < kFolders; ++i)
            if (i == here || m_files.modes[i] == Mode::Fine || m_files.modes[i] == Mode::ReadOnly) readable.insert(i);
        std::set<std::string> deleted;
        std::map<std::string, Reported> expected;
        std::map<std::string, int> bestFolder;
        std::set<std::string> tie;
        for (int f : readable) {
            deleted.insert(m_deleted[f].begin(), m_deleted[f].end());
            for (const auto& [id, rep] : m_saved[f]) {
                Reported& e = expected[id];
                // The copy with the highest count is owed; two folders with
                // the same count and other progress are a conflict.
                if (rep.saves > e.saves || e.name.empty()) {
                    bestFolder[id] = f;
                    e = rep;
                    tie.erase(id);
                } else if (rep.saves == e.saves && rep.levels != e.levels) {
                    tie.insert(id);
                    e.levels = std::max(e.levels, rep.levels);
                }
            }
        }
        std::map<std::string, const Player*> offered;
        for (const auto& p : g.players) {
            const ProfileMark m = g.store->MarkOf(p->GetName());
            // Rule 3: only what a game made as a profile, never one deleted.
            if (!m_made.count(m.id)) return "offered \"" + p->GetName() + "\", which no game made";
            // A copy with progress the deletion never saw is owed still.
            bool covered = false;
            std::vector<ProfileMark> gones;
            for (int f : readable) {
                const auto known = m_deletedMarks[f].find(m.id);
                if (known != m_deletedMarks[f].end())
                    gones.insert(gones.end(), known->second.begin(), known->second.end());
            }
            for (const ProfileMark& gone : gones) {
                const profilestore::Descent d = profilestore::Compare(gone, "deleted", m, "offered");
                covered = covered || d == profilestore::Descent::Same || d == profilestore::Descent::Newer;
            }
            if (deleted.count(m.id) && covered) return "offered \"" + p->GetName() + "\", which the player deleted";
            if (offered.count(m.id)) return "offered \"" + p->GetName() + "\" twice";
            offered[m.id] = p.get();
        }
        for (const auto& [id, e] : expected) {
            // A profile the player deleted in any folder is owed to no one
            // (whether this start can know of it is the check above).
            if (DeletedAnywhere(id) || m_maybeDeleted.count(id)) continue;
            // A copy that could not be brought here was told of (rule 4).
            if (!o.problem.empty() && bestFolder[id] != here) continue;
            // Beyond the menu's rows: kept listed and told, not offered.
            if (std::find(o.leftOut.begin(), o.leftOut.end(), e.name) != o.leftOut.end()) continue;
            auto it = offered.find(id);
            // Rule 1: every reported save is offered, at least as new.
            if (it == offered.end()) return "\"" + e.name + "\" (save " + std::to_string(e.saves) + ") is not offered";
            const ProfileMark m = g.store->MarkOf(it->second->GetName());
            // Of two copies of one count, the one here is kept in use and
            // the other beside it; a higher count is a later save.
            // Copies that went apart: the other is kept beside it.
            const bool keptOther =
                (tie.count(id) && HasKept(here, e.name, ".other-")) ||
                KeptWithLevels(here, EncodeFileComponent(it->second->GetName()) + "_state.xml", id, e.levels);
            if (!keptOther && (m.saves < e.saves || (m.saves == e.saves && Levels(*it->second) < e.levels)))
                return "\"" + e.name + "\" is offered at save " + std::to_string(m.saves) + " with " +
                       std::to_string(Levels(*it->second)) + " levels; save " + std::to_string(e.saves) + " with " +
                       std::to_string(e.levels) + " was reported";
            // Rule 4: what came from another folder is said to.
            auto was = before.find(EncodeFileComponent(e.name) + "_state.xml");
            const bool came = was == before.end() || was->second.saves < m.saves;
            // (A newer copy that could not be written here is offered with
            // the problem told.)
            if (came && o.problem.empty() && std::find(o.brought.begin(), o.brought.end(), e.name) == o.brought.end() &&
                std::find(o.conflicts.begin(), o.conflicts.end(), e.name) == o.conflicts.end())
                return "\"" + e.name + "\" came from another folder untold";
        }
        // Rule 4: nothing is said to have come that did not.
        for (const std::string& name : o.brought) {
            auto was = before.find(EncodeFileComponent(name) + "_state.xml");
            const ProfileMark m = g.store->MarkOf(name);
            if (was != before.end() && was->second.id == m.id && was->second.saves >= m.saves)
                return "\"" + name + "\" is said to be brought, but it was here already";
        }
        // Rule 2 for a merge: a reported save replaced by another folder's
        // newer one is kept aside.
        const std::map<std::string, ProfileMark> after = MarksIn(here);
        for (const auto& [file, was] : before) {
            // What the file holds now (a newer copy offered that could not
            // be written here has not replaced it).
            auto at = after.find(file);
            if (at == after.end()) continue;
            const ProfileMark now = at->second;
            auto rep = m_saved[here].find(was.id);
            // (A copy offered beside one kept apart is only marked anew.)
            const std::string name = file.substr(0, file.size() - 10);
            if (std::find(o.conflicts.begin(), o.conflicts.end(), name) != o.conflicts.end()) continue;
            // (Nor is a copy the player deleted.)
            if (DeletedAnywhere(was.id) || m_maybeDeleted.count(was.id)) continue;
            if (now.id == was.id && now.saves > was.saves && rep != m_saved[here].end() &&
                rep->second.saves == was.saves && !KeptWithMark(here, file, was))
                return file + " save " + std::to_string(was.saves) + " was replaced without a kept copy";
        }
        // What this start read is now this folder's too.
        if (o.problem.empty())
            for (int f : readable) {
                if (f == here) continue;
                m_deleted[here].insert(m_deleted[f].begin(), m_deleted[f].end());
                for (const auto& [id, gone] : m_deletedMarks[f])
                    m_deletedMarks[here][id].insert(m_deletedMarks[here][id].end(), gone.begin(), gone.end());
                for (const auto& [id, rep] : m_saved[f]) {
                    if (deleted.count(id)) continue;
                    Reported& mine = m_saved[here][id];
                    // Of equal counts the copy here stays in use.
                    if (rep.saves > mine.saves || mine.name.empty()) mine = rep;
                }
            }
        return std::string();
    }
};

std::vector<Step> MakeSteps(uint64_t seed, int count)
{
    std::mt19937_64 r(seed);
    // Weights: playing is common, faults and second games rarer.
    const std::pair<Op, int> weights[] = {{Op::Start, 14}, {Op::Make, 8},  {Op::Win, 22},   {Op::Save, 10},
                                          {Op::Delete, 4}, {Op::Quit, 8},  {Op::Crash, 4},  {Op::Second, 3},
                                          {Op::Clock, 3},  {Op::Fault, 6}, {Op::Writes, 3}, {Op::Script, 1}};
    int total = 0;
    for (const auto& w : weights) total += w.second;
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        int pick = int(r() % uint64_t(total));
        Op op = Op::Start;
        for (const auto& w : weights) {
            if (pick < w.second) {
                op = w.first;
                break;
            }
            pick -= w.second;
        }
        steps.push_back({op, r()});
    }
    return steps;
}

// A folder in memory when the system has one: the simulation is about the
// order of file operations, not the disk's speed.
std::string SimRoot()
{
    std::string pattern =
        (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
        "/kv-store-sim-XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    return made ? made : "";
}

std::string RunSteps(const std::vector<Step>& steps, Stats* stats)
{
    const std::string root = SimRoot();
    std::string broke;
    {
        Sim sim(root, stats);
        broke = sim.Run(steps);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return broke;
}

std::size_t FailedAt(const std::string& broke)
{
    return std::size_t(std::strtoul(broke.c_str() + 5, nullptr, 10)); // "step <n> ..."
}

std::string Describe(const std::vector<Step>& steps)
{
    std::string all;
    for (const Step& s : steps) all += std::string(kOpNames[int(s.op)]) + "(" + std::to_string(s.seed % 1000) + ") ";
    return all;
}

} // namespace

TEST(ProgressStoreSim, TheRuleHoldsUnderFaultsKillsAndClockJumps)
{
    KelmFramework::HtmlLog::Instance().SetFileName("/dev/null");
    int seeds = 40;
    if (const char* more = std::getenv("KV_STORE_SIM_SEEDS")) seeds = std::max(1, std::atoi(more));
    const int kSteps = 400;
    Stats stats;
    int first = 1;
    // One seed alone (with KV_STORE_SIM_TRACE=1 for its steps).
    if (const char* one = std::getenv("KV_STORE_SIM_SEED")) first = seeds = std::max(1, std::atoi(one));
    for (int seed = first; seed <= seeds; ++seed) {
        const std::vector<Step> steps = MakeSteps(uint64_t(seed), kSteps);
        std::string broke = RunSteps(steps, &stats);
        if (broke.empty()) continue;
        // Shortened: the steps after the failing one go, then steps are
        // dropped one at a time while it still fails.
        std::vector<Step> shortest(steps.begin(), steps.begin() + long(std::min(steps.size(), FailedAt(broke) + 1)));
        Stats ignored;
        for (std::size_t i = shortest.size(); i-- > 0;) {
            std::vector<Step> fewer = shortest;
            fewer.erase(fewer.begin() + long(i));
            const std::string again = RunSteps(fewer, &ignored);
            if (!again.empty()) {
                shortest.swap(fewer);
                broke = again;
            }
        }
        // Its steps, told one by one.
        g_trace = std::getenv("KV_STORE_SIM_TRACE") != nullptr;
        if (g_trace) RunSteps(shortest, &ignored);
        ADD_FAILURE() << "seed " << seed << ": " << broke << "\n"
                      << shortest.size() << " steps: " << Describe(shortest);
        break;
    }
    std::printf("progress store simulation: %d seeds, %ld steps, %ld starts checked, %ld kills, %ld folder faults\n",
                seeds, stats.steps, stats.checks, stats.kills, stats.faults);
}
