#include "src/Base/ProfileStore/StoreScan.h"

#include "framework/HtmlLog.h"
#include "platform/File.h"
#include "platform/FileErrors.h"
#include "src/Base/GameManager/ElementChecksum.h"
#include "src/Base/GameManager/NameForm.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Extended/StringConvert.h"

#include <algorithm>
#include <cerrno>

using KelmFramework::HtmlLog;
using ElementRef = XMLDocument::ElementRef;

namespace profilestore {

namespace {

ListMarks ListOrderOf(const XMLDocument::XMLElement& root)
{
    ListMarks order;
    order.known = root.HasAttribute(kListWritten);
    order.written = NumberOf(root.GetAttribute(kListWritten));
    order.saw = ParseVersions(root.GetAttribute(kListSaw));
    return order;
}

} // namespace

ProfileStore::FolderScan::Record ProfileStore::FolderScan::RecordOf(const std::string& text, const std::string& name,
                                                                    const std::string& id, bool* earlier)
{
    Record record;
    XMLDocument doc(kRecordRoot);
    XMLDocument state("GameState");
    if (doc.LoadFromText(text, name) && doc.GetRoot() && doc.GetRoot()->GetName() == kRecordRoot) {
        MarkOfElement(*doc.GetRoot(), &record.mark);
        record.body = NumberOf(doc.GetRoot()->GetAttribute("Body"));
    } else if (ParseState(text, state)) {
        MarkOfDoc(state, &record.mark);
        record.body = BodyOf(text);
        if (earlier) *earlier = true;
    } else {
        record.all = true;
    }
    if (record.mark.id.empty()) record.mark.id = id;
    if (record.mark.name.empty()) record.mark.name = name;
    record.name = name;
    return record;
}

bool ProfileStore::FolderScan::ReadFile(StoreFiles& disk, const std::string& name)
{
    File f;
    const std::string path = StatePathIn(folder, name);
    f.read = disk.Read(path, &f.text, kMaxProfileFileBytes, &f.error);
    if (f.read == ReadResult::Missing) return false;
    XMLDocument doc("GameState");
    f.ok = f.read == ReadResult::Ok && ParseState(f.text, doc);
    f.marked = f.ok && MarkOfDoc(doc, &f.mark);
    if (f.read == ReadResult::Refused)
        HtmlLog::Instance().Warning("Cannot read \"" + path + "\": " + platform::ErrorText(f.error));
    files[name] = std::move(f);
    return true;
}

ProfileStore::FolderScan::Cover ProfileStore::FolderScan::CoverOf(const std::string& name, const File& f) const
{
    const std::string key = RecordKey(name, f.mark.id);
    auto it = deleted.find(key);
    if (it == deleted.end()) return Cover::None;
    const Record& r = it->second;
    if (r.all) return Cover::Unknown;
    decision::RecordFacts record;
    record.id = key;
    record.seen = VersionsOf(r.mark);
    record.token = r.mark.token;
    record.body = r.body;
    decision::CopyMark copy;
    copy.id = key;
    copy.progress = ProgressVersionsOf(f.mark);
    copy.token = f.mark.token;
    copy.body = f.ok ? BodyOf(f.text) : 0;
    // The decision's own reading of a record, so that a start's deletions
    // and a merge's never differ on what a record saw.
    if (decision::Covers(record, copy)) return Cover::Seen;
    // A record without counts shows only the progress it holds.
    if (record.seen.empty()) return Cover::Unknown;
    return r.unknownToo ? Cover::Unknown : Cover::None;
}

std::string ProfileStore::FolderScan::NameOfKey(const std::string& key) const
{
    for (const auto& [name, f] : files)
        if (IsProfile(name, f) && RecordKey(name, f.mark.id) == key) return name;
    return std::string();
}

void ProfileStore::FolderScan::AddFacts(int index, const std::set<std::string>& keys, decision::Facts* facts) const
{
    decision::FolderFacts f;
    f.path = folder;
    f.device = device;
    f.inode = inode;
    f.access = listable ? decision::FolderAccess::Writable : decision::FolderAccess::Unreadable;
    facts->folders.push_back(f);
    for (const auto& [name, file] : files) {
        decision::CopyFacts c;
        c.folder = index;
        c.name = name;
        c.error = file.error;
        if (file.notHere || file.aside) continue;
        if (file.read == ReadResult::Refused) c.state = decision::CopyState::Unreadable;
        else if (!file.ok) c.state = decision::CopyState::Damaged;
        else if (!IsProfile(name, file)) continue;
        else c.state = decision::CopyState::Readable;
        if (c.state == decision::CopyState::Readable) {
            c.mark.id = RecordKey(name, file.mark.id);
            c.mark.progress = ProgressVersionsOf(file.mark);
            c.mark.names = VersionsOf(file.mark);
            for (const auto& [place, count] : c.mark.progress) c.mark.names.erase(place);
            c.mark.token = file.mark.token;
            if (keys.count(c.mark.id)) c.mark.body = BodyOf(file.text);
        }
        facts->copies.push_back(std::move(c));
    }
    for (const auto& [key, r] : deleted) {
        decision::RecordFacts rf;
        rf.folder = index;
        rf.id = key;
        rf.name = r.name;
        rf.seen = VersionsOf(r.mark);
        rf.token = r.mark.token;
        rf.body = r.body;
        facts->records.push_back(std::move(rf));
    }
    for (const std::string& key : unsure) {
        decision::RecordFacts rf;
        rf.folder = index;
        rf.id = key;
        rf.readable = false;
        facts->records.push_back(std::move(rf));
    }
}

std::string ProfileStore::FolderScan::NameOfId(const std::string& id) const
{
    if (id.empty()) return std::string();
    for (const auto& [name, f] : files)
        if (f.marked && f.mark.id == id && IsProfile(name, f)) return name;
    return std::string();
}

std::string ProfileStore::FolderScan::TwinOf(const std::string& name, const std::string& id) const
{
    const std::string key = NameKey(name);
    for (const auto& [n, f] : files)
        if (NameKey(n) == key && (f.read == ReadResult::Refused || !f.ok || !f.marked || f.mark.id != id)) return n;
    return std::string();
}

namespace {

// What a file name in data/ is: a deletion record of the profile `name`
// and identity `id`, the state file of the profile `name`, or neither.
enum class NameKind { None, Record, State };
NameKind KindOf(const std::string& n, std::string* name, std::string* id)
{
    const std::string::size_type at = n.rfind(kDeletedTag);
    if (at != std::string::npos && at >= kStateSuffix.size() &&
        n.compare(at - kStateSuffix.size(), kStateSuffix.size(), kStateSuffix) == 0) {
        if (!DecodeFileComponent(n.substr(0, at - kStateSuffix.size()), name)) return NameKind::None;
        *id = n.substr(at + kDeletedTag.size());
        // An identity is letters and digits: anything else is no record,
        // such as the temporary of a record whose write failed (the
        // deletion was refused, and the profile stays).
        const bool word = !id->empty() && std::all_of(id->begin(), id->end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
        return word ? NameKind::Record : NameKind::None;
    }
    if (n.size() <= kStateSuffix.size() ||
        n.compare(n.size() - kStateSuffix.size(), kStateSuffix.size(), kStateSuffix) != 0)
        return NameKind::None;
    return DecodeFileComponent(n.substr(0, n.size() - kStateSuffix.size()), name) && CheckPlayerName(*name, {}).empty()
               ? NameKind::State
               : NameKind::None;
}

} // namespace

void ProfileStore::FolderScan::ReadList(StoreFiles& disk, const std::string& path, bool here)
{
    std::string text;
    int error = 0;
    switch (disk.Read(path, &text, kMaxProfileFileBytes, &error)) {
    case ReadResult::Missing:
        break;
    case ReadResult::Refused:
        listProblem = ListProblem::Unreadable;
        listWhy = platform::ErrorText(error);
        if (here)
            HtmlLog::Instance().Warning("Cannot read \"" + path + "\": " + listWhy +
                                        "; it is left as it is and not saved over.");
        break;
    case ReadResult::TooLarge:
        listProblem = ListProblem::Damaged;
        break;
    case ReadResult::Ok:
        TakeList(text, path);
        break;
    }
}

void ProfileStore::FolderScan::TakeList(const std::string& text, const std::string& path)
{
    XMLDocument doc("Players");
    ElementRef profiles;
    if (doc.LoadFromText(text, path) && doc.GetRoot() && !CheckElementChecksum(doc.GetRoot().get(), "Profiles"))
        profiles = FindLastChild(doc.GetRoot().get(), "Profiles");
    if (!profiles) {
        listProblem = ListProblem::Damaged;
        return;
    }
    listRead = true;
    listText = text;
    order = ListOrderOf(*doc.GetRoot());
    for (const ElementRef& e : profiles->ChildElements())
        if (e && e->GetName() == "Player")
            listed.emplace_back(e->GetAttribute("Name"), StringToBool(e->GetAttribute("Active")));
}

void ProfileStore::FolderScan::TakeRecord(StoreFiles& disk, const std::string& n, const std::string& name,
                                          const std::string& id)
{
    std::string recordText;
    int recordError = 0;
    const ReadResult r = disk.Read(data + n, &recordText, kMaxProfileFileBytes, &recordError);
    if (r == ReadResult::Missing) return;
    if (r == ReadResult::Refused) {
        unsure.insert(RecordKey(name, id));
        unsureNames.insert(name);
        return;
    }
    bool earlier = false;
    Record record = RecordOf(r == ReadResult::Ok ? recordText : std::string(), name, id, &earlier);
    // An earlier version's whole file becomes today's small record of what
    // it saw, written by the start that acts on this scan.
    if (earlier) upgrades.emplace_back(data + n, RecordText(record.mark, record.body));
    recorded.insert(name);
    auto& slot = deleted[RecordKey(name, id)];
    // Of two records of one identity, the later deletion covers more; one
    // that cannot say what it saw leaves the copies it may cover unknown.
    if (slot.mark.id.empty()) {
        slot = record;
    } else if (record.all) {
        slot.unknownToo = true;
    } else if (slot.all || Compare(record.mark, record.text, slot.mark, slot.text) == Descent::Newer) {
        record.unknownToo = slot.all || slot.unknownToo;
        slot = record;
    }
}

std::set<std::string> ProfileStore::FolderScan::TakeNames(StoreFiles& disk, const std::vector<std::string>& names)
{
    std::set<std::string> wanted;
    for (const std::string& n : names) {
        std::string name, id;
        const NameKind kind = KindOf(n, &name, &id);
        if (kind == NameKind::Record) TakeRecord(disk, n, name, id);
        else if (kind == NameKind::State) wanted.insert(name);
    }
    for (const auto& l : listed)
        if (CheckPlayerName(l.first, {}).empty()) wanted.insert(l.first);
    return wanted;
}

void ProfileStore::FolderScan::ReadFiles(StoreFiles& disk, const std::set<std::string>& wanted)
{
    std::size_t read = 0;
    for (const std::string& name : wanted) {
        if (read == kMaxProfilesRead) {
            HtmlLog::Instance().Warning("More than " + std::to_string(kMaxProfilesRead) + " state files in \"" + data +
                                        "\"; the others are left for another start.");
            break;
        }
        if (ReadFile(disk, name)) ++read;
    }
}

void ProfileStore::FolderScan::LookForRecords(StoreFiles& disk)
{
    for (const auto& [name, f] : files)
        if (f.ok)
            TakeRecord(disk, EncodeFileComponent(name) + kStateSuffix + kDeletedTag + IdForRecord(f.mark.id), name,
                       IdForRecord(f.mark.id));
}

void ProfileStore::FolderScan::HideUnsureCopies()
{
    for (auto& [name, f] : files) {
        if (!f.ok || !unsure.count(RecordKey(name, f.mark.id))) continue;
        HtmlLog::Instance().Warning("Cannot read the deletion record of \"" + StatePathIn(folder, name) +
                                    "\"; the profile is left as it is.");
        f.read = ReadResult::Refused;
        f.error = EIO;
        f.ok = false;
        f.marked = false;
    }
}

void ProfileStore::FolderScan::FollowRenamedCurrent(StoreFiles& disk, const std::vector<std::string>& names)
{
    const auto l =
        std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e.second && !files.count(e.first); });
    if (l == listed.end()) return;
    const std::string path = StatePathIn(folder, l->first);
    if (path.empty()) return;
    const uint64_t newest = NewestNumber(names, BaseName(path) + ".old-");
    std::string keptText;
    int keptError = 0;
    ProfileMark mark;
    if (!newest ||
        disk.Read(path + ".old-" + std::to_string(newest), &keptText, kMaxProfileFileBytes, &keptError) !=
            ReadResult::Ok ||
        !ReadMark(keptText, &mark))
        return;
    const std::string now = NameOfId(mark.id);
    if (now.empty() || now == l->first) return;
    l->second = false;
    auto there = std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e.first == now; });
    if (there != listed.end()) there->second = true;
    else listed.emplace_back(now, true);
}

bool ProfileStore::TellUnlisted(const FolderScan& scan, bool here, StoreOutcome* outcome) const
{
    const int error = scan.listError;
    // A folder that is not there holds nothing; one that cannot be read now
    // may hold progress, which is left there and told.
    const bool told = outcome && error != ENOENT && error != ENOTDIR;
    if (!here) {
        if (told) outcome->unreadFolders.emplace_back(scan.folder, platform::ErrorText(error));
        return false;
    }
    // The list may still name what cannot be listed: those files are read
    // one by one. Those it does not name are not found at this start: the
    // player hears that the folder cannot be read now.
    HtmlLog::Instance().Warning("Cannot list \"" + scan.data + "\": " + platform::ErrorText(error));
    if (told) outcome->unreadFolders.emplace_back(scan.folder, platform::ErrorText(error ? error : EIO));
    return true;
}

bool ProfileStore::ScanFolder(const std::string& folder, bool here, FolderScan* scan, StoreOutcome* outcome)
{
    scan->folder = folder;
    scan->data = folder + kStateFolder;
    platform::FolderIdentity(platform::DataPath(folder), &scan->device, &scan->inode);
    std::vector<std::string> names;
    errno = 0;
    scan->listable = m_files.List(scan->data, &names);
    scan->listError = errno;
    std::sort(names.begin(), names.end());
    scan->ReadList(m_files, here ? m_listPath : folder + m_listPath.substr(m_folder.size()), here);
    if (!scan->listable && !TellUnlisted(*scan, here, outcome)) return false;
    scan->ReadFiles(m_files, scan->TakeNames(m_files, names));
    // Without a listing, the deletion record of each file read is looked
    // for by its name.
    if (!scan->listable) scan->LookForRecords(m_files);
    // A copy a deletion may cover, when that cannot be read now, is neither
    // offered nor removed: it cannot be read now either.
    scan->HideUnsureCopies();
    // The list names as current a profile whose file was kept aside when it
    // took a name of its own and the list was not written after: the name
    // it goes by now is current, before another profile may take the old.
    if (here && scan->listable) scan->FollowRenamedCurrent(m_files, names);
    return true;
}

} // namespace profilestore
