#include "src/Base/ProfileStore/ProfileStore.h"

#include "framework/HtmlLog.h"
#include "platform/FileErrors.h"
#include "src/Base/GameManager/ElementChecksum.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Extended/StringConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

using KelmFramework::HtmlLog;
using ElementRef = XMLDocument::ElementRef;

namespace profilestore {
namespace {

const std::string kStateSuffix = "_state.xml";
// Where the state files lie in a save folder.
const std::string kStateFolder = "data/";
const std::string kDeletedTag = ".deleted-";
// The identity in a deletion record of a profile from an earlier version.
const std::string kNoId = "none";
// Profiles read from one folder in one start: each file may be large.
constexpr std::size_t kMaxProfilesRead = 64;
// Copies kept aside per file and tag.
constexpr uint64_t kKeptCopies = 10;

// What a profile's state file body says, as one number: its states and
// preferences, taken as they are in memory (no text is built for it).
uint64_t ProgressHash(const CGameState& state, const PlayerPreferences& prefs)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull + 0x9e3779b97f4a7c15ull; };
    const std::hash<std::string> hash;
    for (const auto& [name, record] : state.GetRecords()) {
        mix(hash(name));
        mix(record.GetValues().size());
        for (const std::string& value : record.GetValues()) mix(hash(value));
    }
    for (float f : {prefs.musicVolume, prefs.soundVolume}) {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        mix(bits);
    }
    mix(uint64_t(prefs.fullScreen) << 1 | uint64_t(prefs.customCursor));
    return h;
}

uint64_t NumberOf(const std::string& text)
{
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return 0;
        n = n * 10 + uint64_t(c - '0');
    }
    return n;
}

std::string IdForRecord(const std::string& id)
{
    return id.empty() ? kNoId : id;
}

std::string BaseName(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A verified state file: its "Data" checksum holds.
bool ParseState(const std::string& text, XMLDocument& doc)
{
    return doc.LoadFromText(text, "(state)") && doc.GetRoot() && FindLastChild(doc.GetRoot().get(), "Data") &&
           !CheckElementChecksum(doc.GetRoot().get(), "Data");
}

bool MarkOfDoc(const XMLDocument& doc, ProfileMark* mark)
{
    ElementRef data = FindLastChild(doc.GetRoot().get(), "Data");
    ElementRef p = data ? data->FindChild("Profile") : ElementRef();
    if (!p) return false;
    mark->name = p->GetAttribute("Name");
    mark->id = p->GetAttribute("Id");
    mark->saves = NumberOf(p->GetAttribute("Saves"));
    mark->order = NumberOf(p->GetAttribute("Order"));
    return true;
}

// The whole state file around its verified "Data" element.
std::string WholeStateText(const ElementRef& data, const ProfileMark& mark)
{
    ElementRef root(new XMLDocument::XMLElement("GameState"));
    ElementRef p = data->AddChild("Profile");
    p->AddAttribute("Name", mark.name);
    if (!mark.id.empty()) p->AddAttribute("Id", mark.id);
    p->AddAttribute("Saves", std::to_string(mark.saves));
    p->AddAttribute("Order", std::to_string(mark.order));
    root->AddChild(data);
    root->AddChild("Checksum")->AddAttribute("Value", std::to_string(ComputeElementChecksum(data.get())));
    return root->GetString();
}

bool SamePreferences(const PlayerPreferences& a, const PlayerPreferences& b)
{
    return a.musicVolume == b.musicVolume && a.soundVolume == b.soundVolume && a.fullScreen == b.fullScreen &&
           a.customCursor == b.customCursor;
}

} // namespace

struct ProfileStore::FolderScan {
    struct File {
        ReadResult read = ReadResult::Missing;
        int error = 0;
        bool ok = false; // read and verified
        bool marked = false;
        ProfileMark mark;
        std::string text;
    };
    std::string folder;
    std::string data;
    ListProblem listProblem = ListProblem::None;
    bool listRead = false;
    std::string listWhy;
    std::string listText;
    std::vector<std::pair<std::string, bool>> listed;
    std::map<std::string, File> files;
    std::set<std::pair<std::string, std::string>> deleted; // (name, identity)

    bool Listed(const std::string& name) const
    {
        return std::any_of(listed.begin(), listed.end(), [&](const auto& l) { return l.first == name; });
    }
    // A profile the game made: marked with its own name, or an earlier
    // version's file that this folder's list names.
    bool IsProfile(const std::string& name, const File& f) const
    {
        return f.ok && (f.marked ? f.mark.name == name : Listed(name));
    }
    bool WasDeleted(const std::string& name, const std::string& id) const
    {
        return deleted.count({name, IdForRecord(id)}) != 0;
    }
};

ProfileStore::ProfileStore(StoreFiles& files, std::string folder, std::string listRelative)
    : m_files(files), m_folder(std::move(folder))
{
    if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
    m_listPath = m_folder + listRelative;
    m_dataFolder = m_folder + kStateFolder;
}

std::string ProfileStore::StatePathIn(const std::string& folder, const std::string& name)
{
    return JoinInsideFolder(folder, kStateFolder + EncodeFileComponent(name) + kStateSuffix);
}

std::string ProfileStore::StatePath(const std::string& name) const
{
    return StatePathIn(m_folder, name);
}

ProfileMark ProfileStore::MarkOf(const std::string& name) const
{
    auto it = m_known.find(name);
    return it == m_known.end() ? ProfileMark() : it->second.mark;
}

std::string ProfileStore::StateFileText(const CGameState& state, const PlayerPreferences& prefs,
                                        const ProfileMark& mark)
{
    return WholeStateText(BuildStateData(state, &prefs), mark);
}

bool ProfileStore::ReadMark(const std::string& text, ProfileMark* mark)
{
    XMLDocument doc("GameState");
    return ParseState(text, doc) && MarkOfDoc(doc, mark);
}

std::string ProfileStore::ListText(const Players& players, const std::vector<std::string>& unread)
{
    ElementRef root(new XMLDocument::XMLElement("Players"));
    ElementRef profiles = root->AddChild("Profiles");
    for (const auto& p : players) {
        ElementRef e = profiles->AddChild("Player");
        e->AddAttribute("Name", p->GetName());
        e->AddAttribute("Active", std::string(BoolToString(p->GetActive())));
    }
    for (const std::string& name : unread) {
        ElementRef e = profiles->AddChild("Player");
        e->AddAttribute("Name", name);
        e->AddAttribute("Active", std::string(BoolToString(false)));
    }
    root->AddChild("Checksum")->AddAttribute("Value", std::to_string(ComputeElementChecksum(profiles.get())));
    return root->GetString();
}

void ProfileStore::Failed(StoreOutcome* outcome, const std::string& path, int error) const
{
    const std::string reason = error ? platform::ErrorText(error) : std::string("the file could not be written");
    HtmlLog::Instance().Error("Cannot write the file \"" + path + "\" (" + reason + "); the old file stays.");
    if (outcome && outcome->problem.empty()) outcome->problem = FolderOfFile(path) + ": " + reason;
}

bool ProfileStore::Write(const std::string& path, const std::string& data, StoreOutcome* outcome)
{
    errno = 0;
    if (m_files.WriteWhole(path, data)) return true;
    Failed(outcome, path, errno);
    return false;
}

std::string ProfileStore::KeepAside(const std::string& path, const std::string& tag, bool move)
{
    return KeepBytesAside(path, tag, move, nullptr);
}

std::string ProfileStore::KeepBytesAside(const std::string& path, const std::string& tag, bool move,
                                         const std::string* bytes)
{
    const std::string folder = FolderOfFile(path);
    const std::string start = BaseName(path) + "." + tag + "-";
    std::vector<std::string> names;
    if (!m_files.List(folder, &names)) return std::string();
    // Copies are numbered, never dated: a clock set back cannot make the
    // newest copy look oldest.
    std::vector<uint64_t> numbers;
    for (const std::string& n : names)
        if (n.size() > start.size() && n.compare(0, start.size(), start) == 0)
            if (uint64_t k = NumberOf(n.substr(start.size()))) numbers.push_back(k);
    std::sort(numbers.begin(), numbers.end());
    const uint64_t next = numbers.empty() ? 1 : numbers.back() + 1;
    const std::string kept = folder + start + std::to_string(next);
    if (move) {
        errno = 0;
        if (!m_files.Rename(path, kept)) return std::string();
    } else {
        std::string data;
        if (!bytes) {
            int error = 0;
            if (m_files.Read(path, &data, kMaxProfileFileBytes, &error) != ReadResult::Ok) return std::string();
            bytes = &data;
        }
        // Kept once: a merge done again keeps no second copy of the same bytes.
        if (!numbers.empty()) {
            std::string newest;
            int error = 0;
            const std::string last = folder + start + std::to_string(numbers.back());
            if (m_files.Read(last, &newest, kMaxProfileFileBytes, &error) == ReadResult::Ok && newest == *bytes)
                return last;
        }
        if (!m_files.WriteWhole(kept, *bytes)) return std::string();
    }
    for (std::size_t i = 0; i + kKeptCopies <= numbers.size(); ++i)
        m_files.Remove(folder + start + std::to_string(numbers[i]));
    return kept;
}

bool ProfileStore::ScanFolder(const std::string& folder, bool here, FolderScan* scan, StoreOutcome* outcome)
{
    scan->folder = folder;
    scan->data = folder + kStateFolder;
    std::vector<std::string> names;
    errno = 0;
    const bool listable = m_files.List(scan->data, &names);
    const int listError = errno;
    std::sort(names.begin(), names.end());

    // The profile list.
    std::string text;
    int error = 0;
    const std::string listPath = here ? m_listPath : folder + m_listPath.substr(m_folder.size());
    switch (m_files.Read(listPath, &text, kMaxProfileFileBytes, &error)) {
    case ReadResult::Missing:
        break;
    case ReadResult::Refused:
        scan->listProblem = ListProblem::Unreadable;
        scan->listWhy = platform::ErrorText(error);
        if (here)
            HtmlLog::Instance().Warning("Cannot read \"" + listPath + "\": " + scan->listWhy +
                                        "; it is left as it is and not saved over.");
        break;
    case ReadResult::TooLarge:
        scan->listProblem = ListProblem::Damaged;
        break;
    case ReadResult::Ok: {
        XMLDocument doc("Players");
        ElementRef profiles;
        if (doc.LoadFromText(text, listPath) && doc.GetRoot() && !CheckElementChecksum(doc.GetRoot().get(), "Profiles"))
            profiles = FindLastChild(doc.GetRoot().get(), "Profiles");
        if (!profiles) {
            scan->listProblem = ListProblem::Damaged;
            break;
        }
        scan->listRead = true;
        scan->listText = text;
        for (const ElementRef& e : profiles->ChildElements())
            if (e && e->GetName() == "Player")
                scan->listed.emplace_back(e->GetAttribute("Name"), StringToBool(e->GetAttribute("Active")));
        break;
    }
    }
    if (!listable) {
        if (!here) return false;
        // The list may still name what cannot be listed: those files are
        // read one by one below.
        HtmlLog::Instance().Warning("Cannot list \"" + scan->data + "\": " + platform::ErrorText(listError));
    }

    std::set<std::string> wanted;
    for (const std::string& n : names) {
        std::string name;
        const std::string::size_type at = n.rfind(kDeletedTag);
        if (at != std::string::npos && at >= kStateSuffix.size() &&
            n.compare(at - kStateSuffix.size(), kStateSuffix.size(), kStateSuffix) == 0) {
            if (DecodeFileComponent(n.substr(0, at - kStateSuffix.size()), &name))
                scan->deleted.insert({name, n.substr(at + kDeletedTag.size())});
            continue;
        }
        if (n.size() <= kStateSuffix.size() ||
            n.compare(n.size() - kStateSuffix.size(), kStateSuffix.size(), kStateSuffix) != 0)
            continue;
        if (DecodeFileComponent(n.substr(0, n.size() - kStateSuffix.size()), &name) &&
            CheckPlayerName(name, {}).empty())
            wanted.insert(name);
    }
    for (const auto& l : scan->listed)
        if (CheckPlayerName(l.first, {}).empty()) wanted.insert(l.first);
    std::size_t read = 0;
    for (const std::string& name : wanted) {
        if (read == kMaxProfilesRead) {
            HtmlLog::Instance().Warning("More than " + std::to_string(kMaxProfilesRead) + " state files in \"" +
                                        scan->data + "\"; the others are left for another start.");
            break;
        }
        FolderScan::File f;
        const std::string path = StatePathIn(folder, name);
        f.read = m_files.Read(path, &f.text, kMaxProfileFileBytes, &f.error);
        if (f.read == ReadResult::Missing) continue;
        ++read;
        XMLDocument doc("GameState");
        f.ok = f.read == ReadResult::Ok && ParseState(f.text, doc);
        f.marked = f.ok && MarkOfDoc(doc, &f.mark);
        if (f.read == ReadResult::Refused)
            HtmlLog::Instance().Warning("Cannot read \"" + path + "\": " + platform::ErrorText(f.error));
        scan->files[name] = std::move(f);
    }
    (void)outcome;
    return true;
}

void ProfileStore::MergeFrom(FolderScan& here, const FolderScan& other, StoreOutcome* outcome)
{
    // Deletions first: a profile deleted there goes here too, when this copy
    // is that very profile.
    for (const auto& [name, id] : other.deleted) {
        auto it = here.files.find(name);
        if (it == here.files.end() || !it->second.ok || IdForRecord(it->second.mark.id) != id) continue;
        const std::string path = StatePath(name);
        // Not offered either way; a record that cannot be made now is made
        // at the next start.
        if (!m_files.Rename(path, path + kDeletedTag + id)) Failed(outcome, path, errno);
        else
            HtmlLog::Instance().Info("The profile \"" + NameForDisplay(name) + "\" was deleted in \"" + other.folder +
                                     "\"; it is deleted here too.");
        here.deleted.insert({name, id});
        here.files.erase(it);
    }
    for (const auto& [name, theirs] : other.files) {
        if (!other.IsProfile(name, theirs) || here.WasDeleted(name, theirs.mark.id)) continue;
        const std::string path = StatePath(name);
        if (path.empty()) continue;
        auto it = here.files.find(name);
        if (it != here.files.end()) {
            FolderScan::File& ours = it->second;
            // What cannot be read here cannot be kept aside: it stays, and
            // the merge comes again at the next start.
            if (ours.read == ReadResult::Refused) continue;
            const bool same = ours.ok && ours.mark.id == theirs.mark.id;
            if (same && theirs.mark.saves < ours.mark.saves) continue;
            if (same && theirs.mark.saves == ours.mark.saves) {
                if (theirs.text == ours.text) continue;
            }
            if (!same || theirs.mark.saves == ours.mark.saves) {
                if (ours.ok) {
                    // Two copies neither of which is older: this folder's stays
                    // in use, the other is kept beside it.
                    const std::string kept = KeepBytesAside(path, "other", false, &theirs.text);
                    if (kept.empty()) Failed(outcome, path, errno);
                    else if (std::find(outcome->keptAside.begin(), outcome->keptAside.end(), kept) ==
                             outcome->keptAside.end()) {
                        outcome->conflicts.push_back(name);
                        outcome->keptAside.push_back(kept);
                    }
                    continue;
                }
            }
            // The copy here is older (or damaged): its bytes are kept aside
            // before the newer copy takes its name.
            const std::string kept = KeepAside(path, ours.ok ? "old" : "corrupt", !ours.ok);
            if (kept.empty()) {
                Failed(outcome, path, errno);
                continue;
            }
            outcome->keptAside.push_back(kept);
            if (ours.ok) outcome->replaced.push_back(kept);
        }
        if (!m_files.MakeFolder(m_dataFolder)) {
            Failed(outcome, path, errno);
            continue;
        }
        if (!Write(path, theirs.text, outcome)) continue;
        here.files[name] = theirs;
        if (!here.Listed(name)) {
            // Current here when it was current there and nothing here is.
            const std::string& wanted = name;
            const bool active = std::any_of(other.listed.begin(), other.listed.end(),
                                            [&](const auto& l) { return l.first == wanted && l.second; });
            here.listed.emplace_back(name, active);
        }
        outcome->brought.push_back(name);
        if (outcome->broughtFrom.empty()) outcome->broughtFrom = other.folder;
    }
}

StoreOutcome ProfileStore::Load(const std::vector<std::string>& others, Players& players)
{
    StoreOutcome outcome;
    // Temporaries of saves cut short by a kill.
    m_files.RemoveStaleTemporaries(FolderOfFile(m_listPath), BaseName(m_listPath));
    m_files.RemoveStaleTemporaries(m_dataFolder, kStateSuffix);
    FolderScan here;
    ScanFolder(m_folder, true, &here, &outcome);
    m_listKept = here.listProblem == ListProblem::Unreadable;
    outcome.list = here.listProblem;
    outcome.listWhy = here.listWhy;
    for (std::string other : others) {
        if (!other.empty() && other.back() != '/') other += '/';
        if (other == m_folder) continue;
        FolderScan scan;
        if (ScanFolder(other, false, &scan, &outcome)) MergeFrom(here, scan, &outcome);
    }
    if (here.listProblem == ListProblem::Damaged) {
        const std::string kept = KeepAside(m_listPath, "corrupt", true);
        if (!kept.empty()) {
            outcome.keptAside.push_back(kept);
            HtmlLog::Instance().Warning("\"" + m_listPath + "\" cannot be read as a profile list; it is kept as \"" +
                                        kept + "\".");
        }
    }

    // The list's order first, then what came from elsewhere, then what no
    // list names.
    std::vector<std::pair<std::string, bool>> order = here.listed;
    for (const auto& [name, f] : here.files)
        if (f.ok && f.marked && f.mark.name == name && !here.Listed(name)) {
            order.emplace_back(name, false);
            outcome.found.push_back(name);
        }
    std::vector<std::string> names;
    const Player* lastUsed = nullptr;
    uint64_t lastOrder = 0;
    for (const auto& [name, active] : order) {
        const std::string why = CheckPlayerName(name, names);
        const std::string path = why.empty() ? StatePath(name) : std::string();
        if (path.empty()) {
            HtmlLog::Instance().Warning("The profile \"" + NameForDisplay(name) +
                                        "\" in the profile list is skipped: " + why);
            if (std::find(names.begin(), names.end(), name) == names.end()) outcome.damaged.push_back(name);
            continue;
        }
        auto it = here.files.find(name);
        if (it == here.files.end()) {
            // Moved aside by a deletion that the list did not learn of.
            const std::string& wanted = name;
            const bool deleted =
                std::any_of(here.deleted.begin(), here.deleted.end(), [&](const auto& d) { return d.first == wanted; });
            if (!deleted) {
                HtmlLog::Instance().Warning("The state file of \"" + NameForDisplay(name) +
                                            "\" is missing; the profile is skipped.");
                outcome.damaged.push_back(name);
            }
            continue;
        }
        const FolderScan::File& f = it->second;
        if (f.read == ReadResult::Refused) {
            // Kept in the list and left alone: it loads once it can be read.
            m_unread.push_back(name);
            names.push_back(name);
            outcome.unreadable.push_back(name);
            continue;
        }
        if (!f.ok) {
            const std::string kept = KeepAside(path, "corrupt", true);
            HtmlLog::Instance().Warning("\"" + path + "\" is damaged (the profile \"" + NameForDisplay(name) +
                                        "\" is skipped)" + (kept.empty() ? "." : "; it is kept as \"" + kept + "\"."));
            if (!kept.empty()) outcome.keptAside.push_back(kept);
            outcome.damaged.push_back(name);
            continue;
        }
        XMLDocument doc("GameState");
        doc.LoadFromText(f.text, path);
        CGameState state;
        state.SetPath(path);
        ReadGameStates(*doc.GetRoot(), state);
        auto player = std::make_unique<Player>(name, std::move(state));
        ReadPreferences(*doc.GetRoot(), player->GetPreferences());
        player->SetActive(active);
        Known& known = m_known[name];
        known.mark = f.marked ? f.mark : ProfileMark();
        known.mark.name = name;
        known.bodyHash = ProgressHash(player->GetState(), player->GetPreferences());
        known.written = true;
        known.stamp = player->GetState().ChangeStamp();
        known.prefs = player->GetPreferences();
        m_order = std::max(m_order, known.mark.order);
        if (!lastUsed || known.mark.order > lastOrder) {
            lastUsed = player.get();
            lastOrder = known.mark.order;
        }
        names.push_back(name);
        players.push_back(std::move(player));
    }
    // The list as the file holds it: a save writes it only when it differs.
    m_listText = here.listRead ? here.listText : std::string();
    for (const auto& p : players)
        if (p->GetActive()) {
            outcome.current = p->GetName();
            break;
        }
    // Without a list to say who played last, the profile written last did.
    if (outcome.current.empty() && lastUsed)
        outcome.current = here.listRead ? players.front()->GetName() : lastUsed->GetName();
    LeaveOutBeyondMenu(players, &outcome);
    return outcome;
}

void ProfileStore::LeaveOutBeyondMenu(Players& players, StoreOutcome* outcome)
{
    // Profiles beyond the menu's rows would be drawn over its buttons and off
    // the screen. They stay listed and unread, their files untouched and their
    // names taken, and load at a start with room for them.
    const std::size_t most = std::size_t(kMaxProfiles);
    if (players.size() <= most) return;
    const bool currentBeyond = std::find_if(players.begin(), players.begin() + std::ptrdiff_t(most),
                                            [&](const auto& p) { return p->GetName() == outcome->current; }) ==
                               players.begin() + std::ptrdiff_t(most);
    Players kept;
    for (auto& p : players) {
        const bool room = kept.size() + (currentBeyond ? 1 : 0) < most;
        if (p->GetName() == outcome->current || room) {
            kept.push_back(std::move(p));
            continue;
        }
        outcome->leftOut.push_back(p->GetName());
        // Told as left out, not as offered again.
        outcome->found.erase(std::remove(outcome->found.begin(), outcome->found.end(), p->GetName()),
                             outcome->found.end());
        m_unread.push_back(p->GetName());
        m_known.erase(p->GetName());
    }
    players = std::move(kept);
}

StoreOutcome ProfileStore::Save(const Players& players)
{
    StoreOutcome outcome;
    bool folderMade = false;
    for (const auto& p : players) {
        const std::string& name = p->GetName();
        const std::string& path = p->GetState().GetPath();
        auto known = m_known.find(name);
        // Unchanged since it was read or written: its text is not built.
        if (known != m_known.end() && known->second.written && known->second.stamp == p->GetState().ChangeStamp() &&
            SamePreferences(known->second.prefs, p->GetPreferences())) {
            outcome.saved.push_back(name);
            continue;
        }
        const uint64_t hash = ProgressHash(p->GetState(), p->GetPreferences());
        if (known != m_known.end() && known->second.written && known->second.bodyHash == hash) {
            // Changed and changed back.
            known->second.stamp = p->GetState().ChangeStamp();
            known->second.prefs = p->GetPreferences();
            outcome.saved.push_back(name);
            continue;
        }
        if (known == m_known.end()) {
            known = m_known.emplace(name, Known()).first;
            known->second.mark.id = m_files.NewToken();
        }
        ProfileMark mark = known->second.mark;
        mark.name = name;
        ++mark.saves;
        mark.order = m_order + 1;
        const std::string text = WholeStateText(BuildStateData(p->GetState(), &p->GetPreferences()), mark);
        if (text.size() > kMaxProfileFileBytes) {
            // The reader would take it for damage: the old file stays.
            HtmlLog::Instance().Error("The progress of \"" + NameForDisplay(name) + "\" takes " +
                                      std::to_string(text.size()) + " bytes, more than a state file may hold (" +
                                      std::to_string(kMaxProfileFileBytes) + "); its old state file stays.");
            outcome.failed.push_back(name);
            if (outcome.problem.empty())
                outcome.problem =
                    FolderOfFile(path) + ": " +
                    PlayerText("SAVE_TOO_LARGE", "the saved game of {name} is larger than the game can read back",
                               {{"{name}", NameForDisplay(name)}});
            continue;
        }
        if (!VerifyProfileText(text, "Data")) {
            HtmlLog::Instance().Error("The progress of \"" + NameForDisplay(name) +
                                      "\" would not read back; its old state file stays.");
            outcome.failed.push_back(name);
            if (outcome.problem.empty()) outcome.problem = FolderOfFile(path) + ": the saved text would not read back";
            continue;
        }
        if (!folderMade) folderMade = m_files.MakeFolder(FolderOfFile(path));
        if (path.empty() || !Write(path, text, &outcome)) {
            if (path.empty() && outcome.problem.empty()) outcome.problem = m_dataFolder + ": no state file";
            outcome.failed.push_back(name);
            continue;
        }
        known->second.mark = mark;
        known->second.bodyHash = hash;
        known->second.written = true;
        known->second.stamp = p->GetState().ChangeStamp();
        known->second.prefs = p->GetPreferences();
        m_order = mark.order;
        outcome.saved.push_back(name);
    }
    // The list last, and only when it changed: a list that could not be read
    // is never written over, since what it names is unknown.
    if (!m_listKept) {
        const std::string list = ListText(players, m_unread);
        if (list != m_listText) {
            if (list.size() > kMaxProfileFileBytes || !VerifyProfileText(list, "Profiles")) {
                if (outcome.problem.empty())
                    outcome.problem = FolderOfFile(m_listPath) + ": the saved text would not read back";
                outcome.failed.emplace_back();
            } else if ((!folderMade && !m_files.MakeFolder(FolderOfFile(m_listPath))) ||
                       !Write(m_listPath, list, &outcome)) {
                if (outcome.problem.empty()) Failed(&outcome, m_listPath, errno);
                outcome.failed.emplace_back();
            } else {
                m_listText = list;
            }
        }
    }
    return outcome;
}

bool ProfileStore::Make(const std::string& name, std::string* why)
{
    const std::string path = StatePath(name);
    std::string text;
    int error = 0;
    const ReadResult r = path.empty() ? ReadResult::Missing : m_files.Read(path, &text, kMaxProfileFileBytes, &error);
    if (r != ReadResult::Missing) {
        // While the list cannot be read, a file of the name may well be a
        // listed profile's: it is left alone and no profile is made over it.
        if (m_listKept) {
            if (why) *why = "a state file of that name exists and the profile list cannot be read";
            return false;
        }
        // Otherwise it is kept aside (a copy the player may get back).
        const std::string kept = KeepAside(path, "old", true);
        if (kept.empty()) {
            if (why) *why = "its old state file cannot be kept aside (" + platform::ErrorText(errno) + ")";
            return false;
        }
        HtmlLog::Instance().Warning("An old state file for \"" + NameForDisplay(name) + "\" is kept as \"" + kept +
                                    "\".");
    }
    Known known;
    known.mark.name = name;
    known.mark.id = m_files.NewToken();
    m_known[name] = known;
    if (m_listKept) m_listChanged = true;
    return true;
}

bool ProfileStore::Delete(const std::string& name, std::string* why)
{
    const std::string path = StatePath(name);
    auto known = m_known.find(name);
    const std::string id = IdForRecord(known == m_known.end() ? std::string() : known->second.mark.id);
    // Moved aside under a name no scan adopts, before the list forgets the
    // profile: a start after a crash finishes the deletion.
    errno = 0;
    if (!path.empty() && !m_files.Rename(path, path + kDeletedTag + id)) {
        // No file to move (or no folder): the record is written instead, so
        // a copy that shows up again is known to be deleted.
        if (errno != ENOENT || !m_files.WriteWhole(path + kDeletedTag + id, std::string())) {
            if (why) *why = FolderOfFile(path) + ": " + platform::ErrorText(errno);
            return false;
        }
    }
    if (known != m_known.end()) m_known.erase(known);
    if (m_listKept) m_listChanged = true;
    return true;
}

} // namespace profilestore
