/*
 * Reads and writes the XML files that hold player progress and the profile list. Each file holds a
 * data element followed by a Checksum element computed over it. A save builds the text, checks its
 * size and that it reads back, and only then writes it. A load reads the list, then each state
 * file it names, then adopts verified state files the list leaves out. GameManager flags tie this
 * together: m_loading holds back saves during a load, m_listKept guards an unreadable list from
 * being written over, and m_keptNames keeps unreadable profiles in the written list.
 */
#include "src/Base/GameManager/ProfileFiles.h"

#include "framework/HtmlLog.h"
#include "framework/StringManager.h"
#include "platform/FileErrors.h"
#include "src/Base/GameManager/ElementChecksum.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Extended/StringConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

using KelmFramework::HtmlLog;
using ElementRef = XMLDocument::ElementRef;

ProfileFileStatus ReadProfileDocument(const std::string& path, XMLDocument& doc, std::string* why)
{
    std::string data;
    int error = 0;
    // The read is capped at kMaxProfileFileBytes, and a larger file is reported as TooLarge.
    platform::FileStatus status = platform::ReadFile(path, &data, kMaxProfileFileBytes, &error);
    if (status == platform::FileStatus::Missing) return ProfileFileStatus::Missing;
    if (status != platform::FileStatus::Ok) {
        // Only what the file holds makes it damaged; a refusal to read it
        // says nothing about its content.
        const bool refused = status != platform::FileStatus::TooLarge;
        // The system's error text is used only when a read error comes with a nonzero code.
        const std::string reason = status == platform::FileStatus::ReadError && error
                                       ? platform::ErrorText(error)
                                       : std::string(platform::FileStatusText(status));
        HtmlLog::Instance().Warning("Cannot read \"" + path + "\": " + reason);
        if (why) *why = reason;
        return refused ? ProfileFileStatus::Unreadable : ProfileFileStatus::Damaged;
    }
    // Text that does not parse, or parses without a root, is damage. Checking the checksum is left
    // to the callers.
    if (!doc.LoadFromText(data, path) || !doc.GetRoot()) return ProfileFileStatus::Damaged;
    return ProfileFileStatus::Ok;
}

std::string FolderOfFile(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    // The folder keeps its trailing slash: "a/b/c.xml" gives "a/b/". A path without a slash gives
    // an empty folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string PlayerText(const std::string& key, const std::string& fallback,
                       const std::vector<std::pair<std::string, std::string>>& values)
{
    KelmFramework::StringManager* table = KelmFramework::StringManager::Instance();
    // The fallback text is used when the string table has no entry for the key.
    std::string text = table->HasString(key) ? table->GetString(key) : fallback;
    for (const auto& [name, value] : values) {
        std::string::size_type at = text.find(name);
        // Only the first occurrence of each placeholder is replaced, one placeholder after
        // another. So text put in for an earlier placeholder is searched by the later ones.
        if (at != std::string::npos) text.replace(at, name.size(), value);
    }
    return text;
}

void ReadGameStates(const XMLDocument::XMLElement& root, CGameState& state)
{
    for (const ElementRef& data : root.ChildElements()) {
        // Every Data element adds its State children, not only the last one, which is the one the
        // checksum checks look at.
        if (!data || data->GetName() != "Data") continue;
        for (const ElementRef& s : data->ChildElements())
            if (s && s->GetName() == "State") state.AddState(s->GetAttribute("Name"), s->GetAttribute("Value"));
    }
}

void ReadPreferences(const XMLDocument::XMLElement& root, PlayerPreferences& prefs)
{
    for (const ElementRef& data : root.ChildElements()) {
        // Each Data element's Preferences are read in turn, so values in a later one win. Missing
        // or unknown entries leave the current values.
        if (!data || data->GetName() != "Data") continue;
        ElementRef p = data->FindChild("Preferences");
        if (!p) continue;
        for (const ElementRef& v : p->ChildElements()) {
            if (!v) continue;
            const std::string& name = v->GetName();
            if (name == "MusicVolume") prefs.musicVolume = StringToFloat(v->GetText());
            else if (name == "SoundVolume") prefs.soundVolume = StringToFloat(v->GetText());
            else if (name == "Fullscreen") prefs.fullScreen = StringToBool(v->GetText());
            else if (name == "CustomCursor") prefs.customCursor = StringToBool(v->GetText());
        }
    }
}

namespace {

// The player a verified state document at `path` describes: its values and
// its preferences.
std::unique_ptr<Player> PlayerFromState(const std::string& name, const std::string& path, const XMLDocument& doc)
{
    CGameState state;
    state.SetPath(path);
    // The root exists here, since callers pass only documents that read Ok and passed their
    // checksum.
    ReadGameStates(*doc.GetRoot(), state);
    auto player = std::make_unique<Player>(name, std::move(state));
    // Preferences are filled in after construction, because the Player constructor takes only the
    // name and the state.
    ReadPreferences(*doc.GetRoot(), player->GetPreferences());
    return player;
}

} // namespace

ElementRef BuildStateData(const CGameState& state, const PlayerPreferences* prefs)
{
    // The Data element holds every name/value pair of the state, then the four preferences as text
    // when prefs is given.
    ElementRef data(new XMLDocument::XMLElement("Data"));
    for (const auto& nv : state.GetStateList()) {
        ElementRef s = data->AddChild("State");
        s->AddAttribute("Name", nv.first);
        s->AddAttribute("Value", nv.second);
    }
    // The store's own file passes null, so it carries no Preferences element.
    if (prefs) {
        ElementRef p = data->AddChild("Preferences");
        p->AddChild("MusicVolume")->SetText(FloatToString(prefs->musicVolume));
        p->AddChild("SoundVolume")->SetText(FloatToString(prefs->soundVolume));
        p->AddChild("Fullscreen")->SetText(BoolToString(prefs->fullScreen));
        p->AddChild("CustomCursor")->SetText(BoolToString(prefs->customCursor));
    }
    return data;
}

std::string BuildStateFileText(const CGameState& state, const PlayerPreferences* prefs)
{
    ElementRef root(new XMLDocument::XMLElement("GameState"));
    ElementRef data = BuildStateData(state, prefs);
    root->AddChild(data);
    // The checksum covers only the Data element and is stored in a sibling element after it.
    // Readers find the last Data element and compare it with this value.
    root->AddChild("Checksum")->AddAttribute("Value", std::to_string(ComputeElementChecksum(data.get())));
    return root->GetString();
}

bool VerifyProfileText(const std::string& text, const std::string& elementName)
{
    XMLDocument doc("none");
    if (!doc.LoadFromText(text, "(save)") || !doc.GetRoot()) return false;
    // The text verifies when it parses, has the named element, and CheckElementChecksum returns
    // false; a true result marks a mismatch, as in the loaders.
    return FindLastChild(doc.GetRoot().get(), elementName) && !CheckElementChecksum(doc.GetRoot().get(), elementName);
}

bool WriteProfileFile(const std::string& path, const std::string& data)
{
    std::string::size_type slash = path.rfind('/');
    // The parent folders are created with mode 0700 before the file. A path with no slash, or
    // whose only slash is the first character, skips this step.
    if (slash != std::string::npos && slash > 0) platform::MakeFolders(path.substr(0, slash + 1), 0700);
    // The file is written with mode 0600.
    return platform::WriteFileAtomically(path, data, 0600);
}

// ---- the store's own file ----

CGameState::CGameState(const std::string& path) : m_path(path)
{
    XMLDocument doc("GameState");
    switch (ReadProfileDocument(path, doc)) {
    case ProfileFileStatus::Ok:
        ReadGameStates(*doc.GetRoot(), *this);
        break;
    case ProfileFileStatus::Missing:
        // From now on the store has a file.
        Save();
        break;
    case ProfileFileStatus::Damaged:
    case ProfileFileStatus::Unreadable:
        // A damaged or unreadable file is not replaced here. m_path stays set, so the next Save
        // writes this store over it.
        HtmlLog::Instance().Warning("The state file \"" + path + "\" cannot be read; the store starts empty.");
        break;
    }
}

bool CGameState::Save() const
{
    // A store without a path cannot be saved, and false tells the caller that nothing was written.
    if (m_path.empty()) return false;
    const std::string text = BuildStateFileText(*this, nullptr);
    // The limit is the same as the reader's, so Save never writes a file that ReadProfileDocument
    // would call damaged.
    if (text.size() > kMaxProfileFileBytes) {
        HtmlLog::Instance().Error("The state file \"" + m_path + "\" would take " + std::to_string(text.size()) +
                                  " bytes, more than a state file may hold; the old file stays.");
        return false;
    }
    if (!WriteProfileFile(m_path, text)) {
        HtmlLog::Instance().Error("Cannot write the state file \"" + m_path + "\"");
        return false;
    }
    return true;
}

// ---- the game manager's profiles ----

void GameManager::SetFileWriter(FileWriter writer)
{
    // A null writer falls back to WriteProfileFile, so a null argument does not leave m_writer
    // empty.
    m_writer = writer ? std::move(writer) : FileWriter(&WriteProfileFile);
}

std::string GameManager::StateFileText(const CGameState& state, const PlayerPreferences& prefs)
{
    return BuildStateFileText(state, &prefs);
}

std::string GameManager::PlayersFileText(const Players& players, const std::vector<std::string>& kept)
{
    ElementRef root(new XMLDocument::XMLElement("Players"));
    ElementRef profiles = root->AddChild("Profiles");
    for (const auto& p : players) {
        ElementRef e = profiles->AddChild("Player");
        e->AddAttribute("Name", p->GetName());
        e->AddAttribute("Active", std::string(BoolToString(p->GetActive())));
    }
    // Names whose state file could not be read are written after the loaded profiles, as inactive.
    // They stay in the list until their files load again.
    for (const std::string& name : kept) {
        ElementRef e = profiles->AddChild("Player");
        e->AddAttribute("Name", name);
        e->AddAttribute("Active", std::string(BoolToString(false)));
    }
    // As with state files, the checksum covers only the Profiles element.
    root->AddChild("Checksum")->AddAttribute("Value", std::to_string(ComputeElementChecksum(profiles.get())));
    return root->GetString();
}

void GameManager::KeepCorrupt(const std::string& path, const std::string& why)
{
    // KeepFileAside returns the file's new name, or an empty string when the file could not be set
    // aside.
    std::string kept = platform::KeepFileAside(path, "corrupt");
    if (!kept.empty()) HtmlLog::Instance().Warning("\"" + path + "\" " + why + "; it is kept as \"" + kept + "\".");
    else
        HtmlLog::Instance().Error("\"" + path + "\" " + why + " and cannot be kept aside (" +
                                  platform::ErrorText(errno) + ").");
}

void GameManager::SaveFailed(const std::string& problem, const std::string& text)
{
    // m_saveProblem is set on every failure, while m_toldProblem changes only when the player is
    // told.
    m_saveProblem = problem;
    HtmlLog::Instance().Error("Saving the profiles failed; see the lines above.");
    // Told once: the same failure again is no news until a save succeeds.
    if (problem == m_toldProblem) return;
    m_toldProblem = problem;
    // A problem reads "folder: reason" and is split at the last ": ". For example, "/home/a/data/:
    // disk full" gives the folder "/home/a/data/" and the reason "disk full".
    const std::string::size_type colon = problem.rfind(": ");
    // A text passed in by the caller replaces the generic SAVE_FAILED message.
    TellPlayer(!text.empty()
                   ? text
                   : PlayerText("SAVE_FAILED",
                                "Your progress could not be saved in {folder} ({reason}). The game tries "
                                "again at the next save.",
                                {{"{folder}", problem.substr(0, colon)}, {"{reason}", problem.substr(colon + 2)}}));
}

bool GameManager::SavePlayers()
{
    // Nothing is written while the list loads: a profile not read yet would
    // be missing from the list written.
    if (m_loading) return true;
    // A quit's backstop waits for the whole save: the list and the state files
    // it names are on disk from one save.
    const platform::FileWriteScope saving;
    // In this loop the size and read-back checks set problem only while it is still empty, so the
    // player hears about the first failure.
    std::string problem;
    for (const auto& p : m_players) {
        // Each state file is built with the player's preferences, unlike the store's own file.
        std::string text = StateFileText(p->GetState(), p->GetPreferences());
        if (text.size() > kMaxProfileFileBytes) {
            // The reader would take it for damage and set the profile aside:
            // the old file stays, and the player hears why.
            HtmlLog::Instance().Error("The progress of \"" + NameForDisplay(p->GetName()) + "\" takes " +
                                      std::to_string(text.size()) + " bytes, more than a state file may hold (" +
                                      std::to_string(kMaxProfileFileBytes) + "); its old state file stays.");
            if (problem.empty())
                problem = FolderOfFile(p->GetState().GetPath()) + ": " +
                          PlayerText("SAVE_TOO_LARGE", "the saved game of {name} is larger than the game can read back",
                                     {{"{name}", NameForDisplay(p->GetName())}});
            continue;
        }
        // The text is parsed and its checksum checked before writing. A file that the next load
        // would set aside therefore never replaces the old one.
        if (!VerifyProfileText(text, "Data")) {
            HtmlLog::Instance().Error("The progress of \"" + NameForDisplay(p->GetName()) +
                                      "\" would not read back; its old state file stays.");
            if (problem.empty())
                problem = FolderOfFile(p->GetState().GetPath()) + ": the saved text would not read back";
            continue;
        }
        // WriteFile receives problem so that it can record a failed write. The loop goes on with
        // the other players either way.
        WriteFile(p->GetState().GetPath(), text, &problem);
    }
    // A list that could not be read is left as it is: what it names is unknown.
    if (!m_listKept) {
        std::string list = PlayersFileText(m_players, m_keptNames);
        // The list gets the same size and read-back checks. A failing list is not written, and its
        // folder goes into problem.
        if (list.size() > kMaxProfileFileBytes || !VerifyProfileText(list, "Profiles")) {
            if (problem.empty()) problem = FolderOfFile(m_usersFile) + ": the saved text would not read back";
        } else {
            WriteFile(m_usersFile, list, &problem);
        }
    } else if (m_listChanged && problem.empty()) {
        // The progress is saved, but the list cannot say so: the player
        // hears that the profiles come back from their own files.
        problem = FolderOfFile(m_usersFile) + ": the profile list cannot be read";
        SaveFailed(problem, PlayerText("PROFILES_LIST_NOT_SAVED",
                                       "The profile list in {folder} cannot be read, so it is not saved. Your "
                                       "progress is saved, and the game offers every saved profile again at the "
                                       "next start.",
                                       {{"{folder}", FolderOfFile(m_usersFile)}}));
        // This returns false even though every state file may have been written, so the caller
        // learns that the list on disk is out of date.
        return false;
    }
    if (!problem.empty()) {
        SaveFailed(problem);
        return false;
    }
    // Both are cleared on success, so the next failure is told again, even if it is the same one.
    m_saveProblem.clear();
    m_toldProblem.clear();
    return true;
}

bool GameManager::AddPlayer(const std::string& name)
{
    // The name is checked against the loaded profiles. StateFilePath may still give no path, and
    // that case is refused as well.
    std::string why = CheckPlayerName(name, PlayerNames());
    std::string path = why.empty() ? StateFilePath(name) : std::string();
    if (path.empty()) {
        HtmlLog::Instance().Warning("A profile cannot be named \"" + NameForDisplay(name) +
                                    "\": " + (why.empty() ? std::string("no state file for it") : why));
        return false;
    }
    // A state file without a profile may still be someone's progress. While
    // the list cannot be read it may well be a listed profile's: it is left
    // alone and no profile is made over it.
    if (m_listKept && platform::Exists(path)) {
        HtmlLog::Instance().Warning("No profile \"" + NameForDisplay(name) +
                                    "\" is made: a state file of that name exists and the profile list cannot be "
                                    "read; the file is left as it is.");
        return false;
    }
    // Otherwise it is kept aside (a copy the player may recover), and the new
    // profile starts empty.
    if (platform::IsRegularFile(path)) {
        std::string kept = platform::KeepFileAside(path, "old");
        if (!kept.empty())
            HtmlLog::Instance().Warning("An old state file for \"" + NameForDisplay(name) + "\" is kept as \"" + kept +
                                        "\".");
    }
    CGameState state;
    state.SetPath(path);
    std::unique_ptr<Player> player(new Player(name, std::move(state)));
    // Without settings the profile keeps PlayerPreferences' defaults. With settings it takes the
    // current volumes, screen mode and cursor.
    if (m_settings) {
        PlayerPreferences& prefs = player->GetPreferences();
        prefs.musicVolume = m_settings->GetMusicVolume();
        prefs.soundVolume = m_settings->GetSoundVolume();
        prefs.fullScreen = m_settings->IsFullScreen();
        prefs.customCursor = m_settings->IsCustomCursorVisible();
    }
    m_players.push_back(std::move(player));
    // m_listChanged records that the unreadable list, which is kept, now lacks this profile;
    // SavePlayers reports this.
    if (m_listKept) m_listChanged = true;
    // The profile stays in m_players even when the save fails. The result only says whether it
    // reached the disk.
    return SavePlayers();
}

std::vector<std::string> GameManager::AdoptStateFiles()
{
    // Each file may be large: only so many are read in one start.
    constexpr std::size_t kMaxAdopted = 32;
    static const std::string kSuffix = "_state.xml";
    std::vector<std::string> adopted;
    // StateFilePath("x") only locates the folder that state files live in. Only files ending with
    // the suffix are listed.
    for (const std::string& file : platform::FilesIn(FolderOfFile(StateFilePath("x")), kSuffix)) {
        std::string name;
        // The suffix is cut off and the rest decoded. A file whose name the encoder never makes,
        // or whose name matches a loaded profile under NameKey, is skipped; this also skips every
        // profile that is already loaded.
        if (!DecodeFileComponent(file.substr(0, file.size() - kSuffix.size()), &name) ||
            !CheckPlayerName(name, PlayerNames()).empty())
            continue;
        // Only adopted files count toward the limit, so skipped and failing files do not use it
        // up. The check comes before the 33rd candidate is read.
        if (adopted.size() == kMaxAdopted) {
            HtmlLog::Instance().Warning("More state files than " + std::to_string(kMaxAdopted) +
                                        " without a profile; the others are left for the next start.");
            break;
        }
        const std::string path = StateFilePath(name);
        XMLDocument doc("GameState");
        // Only a file that verifies is offered; any other is left as it is.
        if (ReadProfileDocument(path, doc) != ProfileFileStatus::Ok || !FindLastChild(doc.GetRoot().get(), "Data") ||
            CheckElementChecksum(doc.GetRoot().get(), "Data"))
            continue;
        // The adopted profile joins the players as inactive. LoadPlayers then decides whether the
        // list is written again.
        m_players.push_back(PlayerFromState(name, path, doc));
        adopted.push_back(name);
        HtmlLog::Instance().Warning("The state file \"" + path +
                                    "\" verifies but no profile list names it; the profile \"" + NameForDisplay(name) +
                                    "\" is offered again.");
    }
    return adopted;
}

int64_t GameManager::NewestProgressIn(const std::string& folder) const
{
    std::string from = folder;
    if (!from.empty() && from.back() != '/') from += '/';
    // -1 means no progress file was found, so any folder that has such a file counts as newer than
    // an empty one.
    int64_t newest = -1, t = 0;
    // The list file counts as progress, as does every state file in the folder's data/ subfolder.
    if (!m_usersRelative.empty() && platform::ModifiedTime(from + m_usersRelative, &t)) newest = t;
    const std::string data = from + "data/";
    for (const std::string& file : platform::FilesIn(data, "_state.xml"))
        if (platform::ModifiedTime(data + file, &t)) newest = std::max(newest, t);
    return newest;
}

bool GameManager::ImportProfilesFrom(const std::string& folder, std::string* why)
{
    if (why) why->clear();
    if (folder.empty() || m_usersRelative.empty()) return false;
    std::string from = folder;
    if (from.back() != '/') from += '/';
    // Nothing is copied from the save folder itself, or from a folder whose newest file is not
    // strictly newer; these cases return false with why left empty.
    if (from == m_saveFolder || NewestProgressIn(from) <= NewestProgressIn(m_saveFolder)) return false;
    std::string list;
    // The list must read within the size limit and verify before anything is written here.
    if (platform::ReadFile(from + m_usersRelative, &list, kMaxProfileFileBytes) != platform::FileStatus::Ok ||
        !VerifyProfileText(list, "Profiles"))
        return false;
    // The state files first: a list copied without them would name profiles
    // that then fail to load.
    XMLDocument doc("Players");
    doc.LoadFromText(list, from + m_usersRelative);
    // The same text just verified, so the Profiles element found here exists.
    ElementRef profiles = FindLastChild(doc.GetRoot().get(), "Profiles");
    std::vector<std::string> names;
    std::string problem;
    for (const ElementRef& e : profiles->ChildElements()) {
        if (!e || e->GetName() != "Player") continue;
        const std::string name = e->GetAttribute("Name");
        // Names are checked only against those already taken from this list, so an invalid name,
        // or a second spelling of a taken one, is skipped.
        if (!CheckPlayerName(name, names).empty()) continue;
        names.push_back(name);
        const std::string relative = "data/" + EncodeFileComponent(name) + "_state.xml";
        std::string state;
        // A state file that is missing or unreadable in the source is skipped without recording a
        // problem. Only a failed write stops the copying.
        if (platform::ReadFile(JoinInsideFolder(from, relative), &state, kMaxProfileFileBytes) ==
                platform::FileStatus::Ok &&
            !WriteFile(StateFilePath(name), state, &problem))
            break;
    }
    // The list is written last, after the state files. If it fails, the local list stays as it
    // was, but the state files already copied remain.
    if (!problem.empty() || !WriteFile(m_usersFile, list, &problem)) {
        // why receives the reason part of "folder: reason".
        if (why) *why = problem.substr(problem.rfind(": ") + 2);
        return false;
    }
    // What the list here named before and the copied one does not was
    // deleted there: set aside, never offered again by itself.
    const std::string data = FolderOfFile(StateFilePath("x"));
    // Local state files whose names do not decode are left alone, and so are those the copied list
    // names.
    for (const std::string& file : platform::FilesIn(data, "_state.xml")) {
        std::string name;
        // 10 is the length of "_state.xml".
        if (!DecodeFileComponent(file.substr(0, file.size() - 10), &name) ||
            std::find(names.begin(), names.end(), name) != names.end())
            continue;
        const std::string kept = platform::KeepFileAside(data + file, "old");
        if (!kept.empty())
            HtmlLog::Instance().Warning("\"" + data + file + "\" is not among the profiles copied from \"" + from +
                                        "\"; it is kept as \"" + kept + "\".");
    }
    HtmlLog::Instance().Warning("The profiles of \"" + from + "\" are copied to \"" + m_saveFolder + "\".");
    return true;
}

void GameManager::SettleSaveFolder(const std::vector<std::string>& others, const std::string& skipped,
                                   const std::string& reason)
{
    std::string newest;
    // Only a folder strictly newer than the current one is chosen. On a tie the current folder, or
    // the first folder found, is kept.
    int64_t newestTime = NewestProgressIn(m_saveFolder);
    for (const std::string& other : others) {
        const int64_t t = NewestProgressIn(other);
        if (t > newestTime) {
            newest = other;
            newestTime = t;
        }
    }
    std::string why;
    // When the import returns false before writing, why stays empty, and the default reason below
    // is used.
    const bool copied = !newest.empty() && ImportProfilesFrom(newest, &why);
    const std::string here = platform::DataPath(m_saveFolder);
    // A skipped folder means the game had to move. The player is told so, and whether the profiles
    // followed, and nothing else is tried.
    if (!skipped.empty()) {
        std::string text =
            PlayerText("SAVE_FOLDER_MOVED", "The game cannot save in {old} ({reason}) and saves in {new} instead.",
                       {{"{old}", skipped}, {"{reason}", reason}, {"{new}", here}});
        if (copied) text += " " + PlayerText("SAVE_FOLDER_PROFILES_COPIED", "Your profiles were copied there.");
        TellPlayer(text);
        return;
    }
    // There is neither a move nor a newer folder, so there is nothing to tell.
    if (newest.empty()) return;
    std::string there = newest;
    if (there.back() != '/') there += '/';
    there = platform::DataPath(there);
    if (copied) {
        TellPlayer(PlayerText("SAVE_FOLDER_BACK",
                              "The game saves in {new} again. Your profiles were moved there from {old}, where "
                              "it saved last.",
                              {{"{new}", here}, {"{old}", there}}));
        return;
    }
    // Not copied: the profiles stay where the newest progress is, when the
    // game can save there.
    const bool stay = platform::CanCreateFileIn(there, "writetest.dat");
    if (why.empty()) why = "the profile list there cannot be read";
    HtmlLog::Instance().Warning("The newest progress is in \"" + there + "\" and could not be copied to \"" + here +
                                "\" (" + why + ")" + (stay ? "; the profiles stay there." : "."));
    if (stay) {
        // m_usersRelative is copied before SetSaveFolder and set again after it, so the list keeps
        // its relative name in the new folder.
        const std::string relative = m_usersRelative;
        // The save folder becomes newest, not its display form there.
        SetSaveFolder(newest);
        SetPlayersFile(relative);
    }
    TellPlayer(PlayerText(stay ? "SAVE_FOLDER_KEPT" : "SAVE_FOLDER_NOT_MOVED",
                          stay ? "Your newest progress is in {old} and could not be moved to {new} ({reason}): "
                                 "the game keeps your profiles in {old}."
                               : "Your newest progress is in {old} and could not be moved to {new} ({reason}). "
                                 "It stays there, and the game tries again at the next start.",
                          {{"{old}", there}, {"{new}", here}, {"{reason}", why}}));
}

bool GameManager::LoadPlayers()
{
    // m_loading makes SavePlayers return at once until the list, its state files and the adopted
    // files are all read.
    m_loading = true;
    // Temporaries of saves cut short by a kill.
    platform::RemoveStaleTemporaries(m_usersFile);
    platform::RemoveStaleTemporariesIn(FolderOfFile(StateFilePath("x")), "_state.xml");
    XMLDocument list("Players");
    std::string listWhy;
    // listWhy receives the read error's text, which goes into the load result.
    ProfileFileStatus status = ReadProfileDocument(m_usersFile, list, &listWhy);
    ElementRef profiles;
    if (status == ProfileFileStatus::Unreadable) {
        // Left as it is and never written over in this start: once it can be
        // read again, every profile it names comes back.
        m_listKept = true;
        last_players_load_result_ = "profiles list unreadable:" + listWhy;
        HtmlLog::Instance().Warning("The profile list \"" + m_usersFile +
                                    "\" cannot be read; it is left as it is and not saved over.");
    } else if (status == ProfileFileStatus::Damaged) {
        last_players_load_result_ = "profiles list corrupted";
        // A damaged list is set aside as "corrupt" and m_listKept stays false, so the next save
        // writes a fresh list.
        KeepCorrupt(m_usersFile, "cannot be read as a profile list");
    } else if (status == ProfileFileStatus::Ok) {
        profiles = FindLastChild(list.GetRoot().get(), "Profiles");
        // The last Profiles element is the one checked. A list that parses but fails its checksum
        // is set aside like a damaged one.
        if (!profiles || CheckElementChecksum(list.GetRoot().get(), "Profiles")) {
            profiles = ElementRef();
            last_players_load_result_ = "profiles list corrupted";
            KeepCorrupt(m_usersFile, "fails its checksum");
        }
    }
    // With no usable list (missing, damaged or failing its checksum) this loop is skipped, and
    // only adoption below finds profiles.
    if (profiles) {
        for (const ElementRef& e : profiles->ChildElements()) {
            if (!e || e->GetName() != "Player") continue;
            std::string name = e->GetAttribute("Name");
            bool active = StringToBool(e->GetAttribute("Active"));
            // Each name is checked against the profiles loaded before it, so a duplicate entry
            // under NameKey is skipped.
            std::string why = CheckPlayerName(name, PlayerNames());
            std::string path = why.empty() ? StateFilePath(name) : std::string();
            if (path.empty()) {
                HtmlLog::Instance().Warning("The profile \"" + NameForDisplay(name) +
                                            "\" in the profile list is skipped: " + why);
                // An exact repeat of a loaded name is only logged; any other bad name also sets
                // the load result.
                if (!GetPlayer(name)) last_players_load_result_ = "profile corrupted:" + NameForDisplay(name);
                continue;
            }
            XMLDocument doc("GameState");
            std::string reason;
            ProfileFileStatus s = ReadProfileDocument(path, doc, &reason);
            if (s == ProfileFileStatus::Unreadable) {
                // Kept in the list and its file left alone: it loads again
                // once the file can be read.
                m_keptNames.push_back(name);
                last_players_load_result_ = "profile unreadable:" + name;
                HtmlLog::Instance().Warning("The state file of \"" + name + "\" cannot be read (" + reason +
                                            "); the profile is kept but not loaded.");
                continue;
            }
            bool bad = s != ProfileFileStatus::Ok || !FindLastChild(doc.GetRoot().get(), "Data") ||
                       CheckElementChecksum(doc.GetRoot().get(), "Data");
            // A missing, damaged, unparsable or mismatching file skips the profile. A missing file
            // is only logged; any other is set aside as "corrupt", so adoption does not find it
            // either.
            if (bad) {
                last_players_load_result_ = "profile corrupted:" + NameForDisplay(name);
                if (s == ProfileFileStatus::Missing)
                    HtmlLog::Instance().Warning("The state file of \"" + NameForDisplay(name) +
                                                "\" is missing; the profile is skipped.");
                else KeepCorrupt(path, "is damaged (the profile \"" + NameForDisplay(name) + "\" is skipped)");
                continue;
            }
            m_players.push_back(PlayerFromState(name, path, doc));
            // SetCurrPlayer runs while saves are held back, so making a profile current writes
            // nothing yet.
            if (active) SetCurrPlayer(name);
        }
    }
    // The state files are the progress, the list only their index: what no
    // list read here names comes back, whatever became of the list.
    const std::vector<std::string> adopted = AdoptStateFiles();
    if (!adopted.empty() && !m_listKept) {
        std::string names;
        for (const std::string& n : adopted) names += (names.empty() ? "" : ", ") + NameForDisplay(n);
        // A corrupt-list result becomes "profiles list rebuilt" with the adopted names. A result
        // already set for another reason is kept.
        if (last_players_load_result_ == "profiles list corrupted")
            last_players_load_result_ = "profiles list rebuilt:" + names;
        else if (last_players_load_result_.empty()) last_players_load_result_ = "profiles found:" + names;
    }
    m_loading = false;
    // The list is made again at once, naming what came back.
    if (!adopted.empty() && !m_listKept && GetCurrPlayer()) SavePlayers();
    if (!GetCurrPlayer()) {
        if (!m_players.empty()) {
            // Without an active profile, the first loaded one becomes current.
            SetCurrPlayer(m_players.front()->GetName());
        } else if (m_settings) {
            // With no profiles at all, volumes and screen mode go back to the PlayerPreferences
            // defaults; the cursor setting is left as it is.
            m_settings->SetMusicVolume(0.5f);
            m_settings->SetSoundVolume(0.5f);
            m_settings->SetFullScreen(true);
        }
    }
    // Always true: every failure is logged or recorded in last_players_load_result_ instead.
    return true;
}
