#include "src/Base/ProfileStore/StoreMarks.h"

#include "src/Base/GameManager/ElementChecksum.h"
#include "src/Base/GameManager/ProfileFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

using ElementRef = XMLDocument::ElementRef;

namespace profilestore {

// A file's bytes, or a folder's name, as one number (the same in every run).
uint64_t HashOf(const std::string& text)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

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

std::string VersionsText(const std::map<std::string, uint64_t>& versions)
{
    std::string text;
    for (const auto& [place, count] : versions) text += (text.empty() ? "" : " ") + place + ":" + std::to_string(count);
    return text;
}

std::map<std::string, uint64_t> ParseVersions(const std::string& text)
{
    std::map<std::string, uint64_t> versions;
    std::string::size_type at = 0;
    while (at < text.size() && versions.size() < 256) {
        std::string::size_type end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        const std::string::size_type colon = item.find(':');
        if (colon != std::string::npos && colon > 0) versions[item.substr(0, colon)] = NumberOf(item.substr(colon + 1));
        at = end + 1;
    }
    return versions;
}

void MarkOfElement(const XMLDocument::XMLElement& p, ProfileMark* mark)
{
    mark->name = p.GetAttribute("Name");
    mark->id = p.GetAttribute("Id");
    mark->saves = NumberOf(p.GetAttribute("Saves"));
    mark->order = NumberOf(p.GetAttribute("Order"));
    mark->token = p.GetAttribute("Token");
    mark->versions = ParseVersions(p.GetAttribute("Versions"));
    mark->aside = p.GetAttribute("Aside");
}

void AddMarkAttributes(XMLDocument::XMLElement& p, const ProfileMark& mark)
{
    p.AddAttribute("Name", mark.name);
    if (!mark.id.empty()) p.AddAttribute("Id", mark.id);
    p.AddAttribute("Saves", std::to_string(mark.saves));
    p.AddAttribute("Order", std::to_string(mark.order));
    if (!mark.token.empty()) p.AddAttribute("Token", mark.token);
    if (!mark.versions.empty()) p.AddAttribute("Versions", VersionsText(mark.versions));
    if (!mark.aside.empty()) p.AddAttribute("Aside", mark.aside);
}

bool MarkOfDoc(const XMLDocument& doc, ProfileMark* mark)
{
    ElementRef data = FindLastChild(doc.GetRoot().get(), "Data");
    ElementRef p = data ? data->FindChild("Profile") : ElementRef();
    if (!p) return false;
    MarkOfElement(*p, mark);
    return true;
}

// The whole state file around its verified "Data" element.
std::string WholeStateText(const ElementRef& data, const ProfileMark& mark)
{
    ElementRef root(new XMLDocument::XMLElement("GameState"));
    AddMarkAttributes(*data->AddChild("Profile"), mark);
    root->AddChild(data);
    root->AddChild("Checksum")->AddAttribute("Value", std::to_string(ComputeElementChecksum(data.get())));
    return root->GetString();
}

bool SamePreferences(const PlayerPreferences& a, const PlayerPreferences& b)
{
    return a.musicVolume == b.musicVolume && a.soundVolume == b.soundVolume && a.fullScreen == b.fullScreen &&
           a.customCursor == b.customCursor;
}

// The writes per folder a mark stands for: an earlier file's save count
// under the place "0".
std::map<std::string, uint64_t> VersionsOf(const ProfileMark& mark)
{
    if (!mark.versions.empty()) return mark.versions;
    std::map<std::string, uint64_t> v;
    if (mark.saves) v["0"] = mark.saves;
    return v;
}

bool AtLeast(const std::map<std::string, uint64_t>& a, const std::map<std::string, uint64_t>& b)
{
    for (const auto& [place, count] : b) {
        auto it = a.find(place);
        if (count > 0 && (it == a.end() || it->second < count)) return false;
    }
    return true;
}

// The save count is every write the copy descends from: it grows along
// descent, so a reader that orders by count never takes a descendant for
// an older copy.
uint64_t SumOf(const std::map<std::string, uint64_t>& versions)
{
    uint64_t sum = 0;
    for (const auto& v : versions) sum += v.second;
    return sum;
}

// One more write in `place`.
void Bump(ProfileMark* mark, const std::string& place)
{
    mark->versions = VersionsOf(*mark);
    ++mark->versions[place];
    mark->saves = SumOf(mark->versions);
}

// Where a copy's new name was written: counted apart from its progress, so
// the name still carries to the other folders as a newer copy, while a
// deletion that saw the progress still covers the copy.
std::string NamePlaceOf(const std::string& place)
{
    return place + "n";
}

// The writes that made a copy's progress: its renames left out.
std::map<std::string, uint64_t> ProgressVersionsOf(const ProfileMark& mark)
{
    std::map<std::string, uint64_t> v = VersionsOf(mark);
    for (auto it = v.begin(); it != v.end();) {
        if (!it->first.empty() && it->first.back() == 'n') it = v.erase(it);
        else ++it;
    }
    return v;
}

// Both copies' writes: the result descends from each.
void Join(ProfileMark* mark, const ProfileMark& other)
{
    std::map<std::string, uint64_t> v = VersionsOf(*mark);
    for (const auto& [place, count] : VersionsOf(other)) v[place] = std::max(v[place], count);
    mark->versions = v;
    mark->saves = SumOf(v);
}

Descent Compare(const ProfileMark& a, const std::string& textA, const ProfileMark& b, const std::string& textB)
{
    // Progress first: a name of its own given in one folder is no progress,
    // so a copy played on elsewhere still descends from the renamed one.
    const std::map<std::string, uint64_t> pa = ProgressVersionsOf(a), pb = ProgressVersionsOf(b);
    const bool further = AtLeast(pa, pb), behind = AtLeast(pb, pa);
    if (further != behind) return further ? Descent::Newer : Descent::Older;
    if (!further) return Descent::Apart;
    // The same progress: the newer name carries.
    const std::map<std::string, uint64_t> va = VersionsOf(a), vb = VersionsOf(b);
    const bool newer = AtLeast(va, vb), older = AtLeast(vb, va);
    if (newer && older) {
        if ((!a.token.empty() && a.token == b.token) || textA == textB) return Descent::Same;
        return Descent::Apart;
    }
    if (newer) return Descent::Newer;
    if (older) return Descent::Older;
    return Descent::Apart;
}

std::string PlaceOf(const std::string& folder)
{
    const uint64_t h = HashOf(folder);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(uint32_t(h ^ (h >> 32))));
    return text;
}

// The same state file text with another mark (a rename, a join).
bool Remark(const std::string& text, const ProfileMark& mark, std::string* out)
{
    XMLDocument doc("GameState");
    if (!ParseState(text, doc)) return false;
    CGameState state;
    ReadGameStates(*doc.GetRoot(), state);
    PlayerPreferences prefs;
    ReadPreferences(*doc.GetRoot(), prefs);
    *out = ProfileStore::StateFileText(state, prefs, mark);
    return true;
}

// What a state file text holds of progress and preferences (its mark
// aside), as ProgressHash; 0 when it cannot be read.
uint64_t BodyOf(const std::string& text)
{
    XMLDocument doc("GameState");
    if (!ParseState(text, doc)) return 0;
    CGameState state;
    ReadGameStates(*doc.GetRoot(), state);
    PlayerPreferences prefs;
    ReadPreferences(*doc.GetRoot(), prefs);
    return ProgressHash(state, prefs);
}

std::string RecordText(const ProfileMark& mark, uint64_t body)
{
    ElementRef root(new XMLDocument::XMLElement(kRecordRoot));
    AddMarkAttributes(*root, mark);
    if (body) root->AddAttribute("Body", std::to_string(body));
    return root->GetString();
}

std::vector<uint64_t> NumbersOf(const std::vector<std::string>& names, const std::string& start)
{
    std::vector<uint64_t> numbers;
    for (const std::string& n : names)
        if (n.size() > start.size() && n.compare(0, start.size(), start) == 0)
            if (uint64_t k = NumberOf(n.substr(start.size()))) numbers.push_back(k);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

uint64_t NewestNumber(const std::vector<std::string>& names, const std::string& start)
{
    const std::vector<uint64_t> numbers = NumbersOf(names, start);
    return numbers.empty() ? 0 : numbers.back();
}

} // namespace profilestore
