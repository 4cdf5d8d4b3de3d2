#include "src/Base/GameManager/GameManager.h"

#include "framework/Application.h"
#include "framework/AudioManager.h"
#include "framework/Engine.h"
#include "framework/HtmlLog.h"
#include "platform/File.h"
#include "platform/FileErrors.h"
#include "src/Base/GameManager/NameForm.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "src/Base/ProfileStore/ProfileStore.h"
#include "src/Extended/ScreenEx.h"
#include "src/Extended/Scripting/ScriptManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

using KelmFramework::HtmlLog;
using profilestore::ShownFolder;

namespace {

std::unique_ptr<GameManager>& Slot()
{
    static std::unique_ptr<GameManager> instance;
    return instance;
}

} // namespace

GameManager* GameManager::Instance()
{
    std::unique_ptr<GameManager>& slot = Slot();
    if (!slot) {
        slot.reset(new GameManager);
        // Published and started only once the instance is stored, so that the
        // start-up script can reach it through GetGameManager as well.
        CScriptManager& sm = GetScriptManager();
        sm.SetGlobal("GM", slot.get());
        sm.DoFile("data/Lua/GameInit.lua");
    }
    return slot.get();
}

bool GameManager::Exists()
{
    return bool(Slot());
}

void GameManager::DestroyInstance()
{
    Slot().reset();
}

namespace {

// The disk (or a test's layer) under the store.
class GameFiles : public profilestore::StoreFiles {
public:
    profilestore::StoreFiles* target = &profilestore::RealStoreFiles();

    profilestore::ReadResult Read(const std::string& path, std::string* data, std::size_t maxBytes, int* error) override
    {
        return target->Read(path, data, maxBytes, error);
    }
    bool WriteWhole(const std::string& path, const std::string& data) override
    {
        return target->WriteWhole(path, data);
    }
    bool Rename(const std::string& from, const std::string& to) override { return target->Rename(from, to); }
    bool Remove(const std::string& path) override { return target->Remove(path); }
    bool List(const std::string& folder, std::vector<std::string>* names) override
    {
        return target->List(folder, names);
    }
    bool MakeFolder(const std::string& folder) override { return target->MakeFolder(folder); }
    std::string NewToken() override { return target->NewToken(); }
    void RemoveStaleTemporaries(const std::string& folder, const std::string& nameSuffix) override
    {
        target->RemoveStaleTemporaries(folder, nameSuffix);
    }
};

} // namespace

GameManager::GameManager() : m_files(new GameFiles)
{
    if (KelmFramework::CEngine* engine = KelmFramework::GetEngine()) SetSaveFolder(engine->GetSaveFolder());
    // Screens made before the manager move over to it, and back when it goes.
    if (auto* list = dynamic_cast<ScreenList*>(&GetScreenTracker())) {
        std::vector<CScreenEx*> live = list->GetLiveScreens();
        for (CScreenEx* s : live) {
            list->RemoveScreen(s);
            m_screens.AddScreen(s);
        }
    }
    SetScreenTracker(this);
    RegisterGameLuaApi();
}

GameManager::~GameManager()
{
    if (&GetScreenTracker() == this) {
        SetScreenTracker(nullptr);
        std::vector<CScreenEx*> live = m_screens.GetLiveScreens();
        for (CScreenEx* s : live) GetScreenTracker().AddScreen(s);
    }
    // Scripts' references to players and stores expire with the players; the
    // cached textures are the engine's to free at its own shut-down.
    m_players.clear();
    m_timer.Clear();
    m_handleNames.clear();
    m_textures.clear();
    m_gx.reset();
}

// ---- screens ----

void GameManager::AddScreen(CScreenEx* screen)
{
    m_screens.AddScreen(screen);
}

void GameManager::RemoveScreen(CScreenEx* screen)
{
    m_screens.RemoveScreen(screen);
}

// ---- settings ----

void GameManager::SetSaveFolder(const std::string& folder)
{
    m_saveFolder = folder;
    // A fallback folder such as "." still joins names with a separator.
    if (!m_saveFolder.empty() && m_saveFolder.back() != '/') m_saveFolder += '/';
    SetPlayersFile(m_usersRelative.empty() ? std::string("data/users.xml") : m_usersRelative);
}

void GameManager::SetPlayersFile(const std::string& relative)
{
    std::string name = relative;
    std::replace(name.begin(), name.end(), '\\', '/');
    m_usersRelative = name;
    m_usersFile = m_saveFolder + name;
    m_store = std::make_unique<profilestore::ProfileStore>(*m_files, m_saveFolder, name);
}

void GameManager::SetStoreFiles(profilestore::StoreFiles* files)
{
    static_cast<GameFiles&>(*m_files).target = files ? files : &profilestore::RealStoreFiles();
}

std::string GameManager::StateFilePath(const std::string& name) const
{
    return profilestore::ProfileStore::StatePathIn(m_saveFolder, name);
}

void GameManager::TellPlayer(const std::string& text)
{
    HtmlLog::Instance().Warning("Told the player: " + text);
    if (m_shuttingDown) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    const std::string caption = PlayerText("WARNING", "Warning!");
    if (m_messageSink) m_messageSink(caption, text);
    else if (KelmFramework::CApplication* app = KelmFramework::GetApplication()) app->DisplayMessage(caption, text);
    else std::fprintf(stderr, "%s\n", text.c_str());
}

void GameManager::ApplyPreferences(const PlayerPreferences& prefs)
{
    if (!m_settings) return;
    m_settings->SetMusicVolume(prefs.musicVolume);
    m_settings->SetSoundVolume(prefs.soundVolume);
    if (prefs.fullScreen != m_settings->IsFullScreen()) {
        if (prefs.fullScreen) m_settings->SetFullScreen(true);
        else if (!m_settings->IsWindowTooLarge()) m_settings->SetFullScreen(false);
    }
    m_settings->SetCustomCursorVisible(prefs.customCursor);
}

// ---- profiles ----

Player* GameManager::GetCurrPlayer() const
{
    for (const auto& p : m_players)
        if (p->GetActive()) return p.get();
    return nullptr;
}

Player* GameManager::GetPlayer(const std::string& name) const
{
    const std::string key = NameKey(name);
    for (const auto& p : m_players)
        if (NameKey(p->GetName()) == key) return p.get();
    return nullptr;
}

Player* GameManager::GetPlayerIndex(int index) const
{
    if (index < 0 || index >= GetProfilesCount()) return nullptr;
    return m_players[std::size_t(index)].get();
}

std::vector<std::string> GameManager::PlayerNames() const
{
    std::vector<std::string> names;
    for (const auto& p : m_players) names.push_back(p->GetName());
    // A profile kept unread still owns its name and its file.
    if (m_store) names.insert(names.end(), m_store->UnreadNames().begin(), m_store->UnreadNames().end());
    return names;
}

bool GameManager::DeletePlayer(const std::string& name)
{
    auto it = std::find_if(m_players.begin(), m_players.end(),
                           [&](const std::unique_ptr<Player>& p) { return p->GetName() == name; });
    if (it == m_players.end() || !m_store) return false;
    // The deletion is recorded on disk before the list forgets the profile.
    std::string why;
    if (!m_store->Delete(name, &why)) {
        HtmlLog::Instance().Error("The profile \"" + NameForDisplay(name) + "\" cannot be deleted (" + why + ").");
        SaveFailed(why);
        return false;
    }
    // A save folder passed over because it cannot be read (a drive not
    // mounted) may hold a copy no record there reaches: it may be offered
    // again once that folder can be read, so the deletion is told as done
    // only in part.
    if (why.empty() && !m_choice.skipped.empty())
        if (const int error = profilestore::PassedOverReadError(m_choice.skipped))
            why = platform::DataPath(m_choice.skipped) + ": " + platform::ErrorText(error);
    m_players.erase(it);
    const bool saved = SavePlayers();
    if (!why.empty()) {
        // Recorded in part, and finished where it is recorded: the player
        // hears what failed.
        HtmlLog::Instance().Error("The profile \"" + NameForDisplay(name) + "\" is deleted only in part (" + why +
                                  ").");
        SaveFailed(why);
        return false;
    }
    return saved;
}

bool GameManager::SetCurrPlayer(const std::string& name)
{
    for (auto& p : m_players) p->SetActive(false);
    Player* player = GetPlayer(name);
    if (!player) return false;
    player->SetActive(true);
    ApplyPreferences(player->GetPreferences());
    // While the list loads nothing is written: a file not read yet must not
    // be replaced by a list that lacks it.
    if (m_loading) return true;
    return SavePlayers();
}

// ---- the profiles' files ----

std::string GameManager::StateFileText(const CGameState& state, const PlayerPreferences& prefs)
{
    return BuildStateFileText(state, &prefs);
}

std::string GameManager::PlayersFileText(const Players& players, const std::vector<std::string>& kept)
{
    return profilestore::ProfileStore::ListText(players, kept);
}

namespace {

std::string NameList(const std::vector<std::string>& names)
{
    std::string all;
    for (const std::string& n : names) all += (all.empty() ? "" : ", ") + NameForDisplay(n);
    return all;
}

// A load problem as the menu tells it (the menu's own line shows the
// first; the others go in a box).
std::string LoadProblemText(const std::string& problem)
{
    static const struct {
        const char* tag;
        const char* key;
        const char* fallback;
    } kinds[] = {
        {"profiles list unreadable:", "PROFILES_UNREADABLE", "The profile list cannot be read and is left as it is: "},
        {"profiles list rebuilt:", "PROFILES_REBUILT",
         "The profile list was damaged and is made again from the saved games: "},
        {"profiles found:", "PROFILES_FOUND", "Saved games missing from the profile list are back: "},
        {"profiles list corrupted", "PROFILES_CORRUPTED", "The profile list is damaged and could not be read."},
        {"profile corrupted:", "PROFILE_CORRUPTED", "A damaged profile could not be read: "},
        {"profile unreadable:", "PROFILE_UNREADABLE", "A profile cannot be read and is left as it is: "},
    };
    for (const auto& k : kinds) {
        const std::string tag = k.tag;
        if (problem.compare(0, tag.size(), tag) == 0) return PlayerText(k.key, k.fallback) + problem.substr(tag.size());
    }
    return problem;
}

// The copies kept beside the profiles whose copies went apart (not the
// older copies replaced along with them). Every one is named: a copy found
// under another name (one profile saved as two) is kept under that name,
// not the name of the profile that goes on.
std::string ConflictFiles(const profilestore::StoreOutcome& outcome, const profilestore::ProfileStore& store,
                          const std::string& none)
{
    std::string all;
    std::vector<std::string> named;
    auto name = [&](const std::string& kept) {
        if (std::find(named.begin(), named.end(), kept) != named.end()) return;
        named.push_back(kept);
        all += (all.empty() ? "" : ", ") + kept;
    };
    for (const std::string& conflict : outcome.conflicts) {
        const std::string start = store.StatePath(conflict) + ".other-";
        auto kept = std::find_if(outcome.keptAside.rbegin(), outcome.keptAside.rend(),
                                 [&](const std::string& k) { return k.compare(0, start.size(), start) == 0; });
        if (kept != outcome.keptAside.rend()) name(*kept);
    }
    if (!outcome.conflicts.empty())
        for (const std::string& kept : outcome.keptAside)
            if (kept.find("_state.xml.other-") != std::string::npos) name(kept);
    if (all.empty()) return outcome.keptAside.empty() ? none : outcome.keptAside.back();
    return all;
}

} // namespace

void GameManager::SaveFailed(const std::string& problem, const std::string& text)
{
    m_saveProblem = problem;
    HtmlLog::Instance().Error("Saving the profiles failed; see the lines above.");
    // Told once: the same failure again is no news until a save succeeds.
    if (problem == m_toldProblem) return;
    m_toldProblem = problem;
    std::string::size_type colon = problem.rfind(": ");
    if (colon == std::string::npos) colon = problem.size();
    TellPlayer(!text.empty() ? text
                             : PlayerText("SAVE_FAILED",
                                          "Your progress could not be saved in {folder} ({reason}). The game tries "
                                          "again at the next save.",
                                          {{"{folder}", problem.substr(0, colon)},
                                           {"{reason}", problem.substr(std::min(problem.size(), colon + 2))}}));
}

bool GameManager::SavePlayers()
{
    // Nothing is written while the list loads: a profile not read yet would
    // be missing from the list written.
    if (m_loading || !m_store) return true;
    // A quit's backstop waits for the whole save: the list and the state files
    // it names are on disk from one save.
    const platform::FileWriteScope saving("the profiles");
    // The game's own write, however slow the disk: not the asking script's time.
    const CScriptManager::WaitScope ownWrite(GetScriptManager());
    // Whatever the save did, what a forced end would write follows it.
    struct Held {
        GameManager& gm;
        ~Held()
        {
            gm.m_heldPrint.clear();
            gm.KeepHeldProgress();
        }
    } held{*this};
    const profilestore::StoreOutcome outcome = m_store->Save(m_players);
    if (outcome.problem.empty() && m_store->ListKept() && m_store->ListChanged()) {
        // The progress is saved, but the list cannot say so: the player
        // hears that the profiles come back from their own files.
        const std::string problem = FolderOfFile(m_usersFile) + ": the profile list cannot be read";
        SaveFailed(problem, PlayerText("PROFILES_LIST_NOT_SAVED",
                                       "The profile list in {folder} cannot be read, so it is not saved. Your "
                                       "progress is saved, and the game offers every saved profile again at the "
                                       "next start.",
                                       {{"{folder}", FolderOfFile(m_usersFile)}}));
        return false;
    }
    if (!outcome.conflicts.empty())
        TellPlayer(PlayerText("SAVE_PROGRESS_CHANGED",
                              "The saved progress of {names} in {folder} was changed by another copy of the game "
                              "meanwhile. Both are kept: this game goes on with its own, and the other is kept as "
                              "{file}.",
                              {{"{names}", NameList(outcome.conflicts)},
                               {"{folder}", ShownFolder(m_store->Folder() + "data/")},
                               {"{file}", ConflictFiles(outcome, *m_store, std::string())}}));
    // The box shows at the next frame, so the note that has a next start
    // tell it again stays until the next save: a game killed before the
    // player saw the box leaves it on disk.
    for (const std::string& name : outcome.conflicts) m_store->Told(name);
    if (!outcome.problem.empty()) {
        SaveFailed(outcome.problem);
        return false;
    }
    m_saveProblem.clear();
    m_toldProblem.clear();
    return true;
}

bool GameManager::AddPlayer(const std::string& name)
{
    std::string why = CheckPlayerName(name, PlayerNames());
    std::string path = why.empty() ? StateFilePath(name) : std::string();
    if (path.empty() || !m_store) {
        HtmlLog::Instance().Warning("A profile cannot be named \"" + NameForDisplay(name) +
                                    "\": " + (why.empty() ? std::string("no state file for it") : why));
        return false;
    }
    if (!m_store->Make(name, &why)) {
        HtmlLog::Instance().Warning("No profile \"" + NameForDisplay(name) + "\" is made: " + why + ".");
        return false;
    }
    CGameState state;
    state.SetPath(path);
    std::unique_ptr<Player> player(new Player(name, std::move(state)));
    if (m_settings) {
        PlayerPreferences& prefs = player->GetPreferences();
        prefs.musicVolume = m_settings->GetMusicVolume();
        prefs.soundVolume = m_settings->GetSoundVolume();
        prefs.fullScreen = m_settings->IsFullScreen();
        prefs.customCursor = m_settings->IsCustomCursorVisible();
    }
    m_players.push_back(std::move(player));
    return SavePlayers();
}

void GameManager::SettleSaveFolder(const std::vector<std::string>& others, const std::string& skipped,
                                   const std::string& reason, bool savesInstead)
{
    m_choice = profilestore::FolderChoice{m_saveFolder, others, skipped, reason, savesInstead};
}

namespace {

void Add(std::string* text, const std::string& more)
{
    *text += (text->empty() ? "" : " ") + more;
}

// The system's reason of the load's first failure ("<folder>: <reason>").
std::string ProblemReason(const profilestore::StoreOutcome& outcome)
{
    const std::string::size_type colon = outcome.problem.rfind(": ");
    return colon == std::string::npos ? outcome.problem : outcome.problem.substr(colon + 2);
}

// Copies that stay in other folders, each named with the folder it stays
// in: the player knows where that progress lies. One message a folder.
void TellByFolder(const std::vector<std::pair<std::string, std::string>>& copies, const char* key, const char* fallback,
                  const std::string& here, const std::string& reason, std::string* text)
{
    std::vector<std::string> folders;
    for (const auto& copy : copies)
        if (std::find(folders.begin(), folders.end(), copy.second) == folders.end()) folders.push_back(copy.second);
    for (const std::string& folder : folders) {
        std::vector<std::string> names;
        for (const auto& [name, there] : copies)
            if (there == folder && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        Add(text,
            PlayerText(
                key, fallback,
                {{"{names}", NameList(names)}, {"{old}", ShownFolder(folder)}, {"{new}", here}, {"{reason}", reason}}));
    }
}

} // namespace

void GameManager::TellWhereSaved(const profilestore::StoreOutcome& outcome, std::string* text) const
{
    const std::string here = ShownFolder(m_saveFolder);
    // With no folder to save in, the engine has said so; the folder passed
    // over is still named below when it cannot be read.
    if (!m_choice.skipped.empty() && m_choice.savesInstead)
        Add(text,
            PlayerText("SAVE_FOLDER_MOVED", "The game cannot save in {old} ({reason}) and saves in {new} instead.",
                       {{"{old}", m_choice.skipped}, {"{reason}", m_choice.skippedWhy}, {"{new}", here}}));
    if (!outcome.brought.empty())
        Add(text,
            PlayerText("SAVE_PROGRESS_BROUGHT", "Newer progress of {names}, saved in {old}, was brought to {new}.",
                       {{"{names}", NameList(outcome.brought)},
                        {"{old}", ShownFolder(outcome.broughtFrom)},
                        {"{new}", here}}));
    if (!outcome.replaced.empty())
        Add(text, PlayerText("SAVE_PROGRESS_KEPT", "The copies it replaced are kept beside them in {new}.",
                             {{"{new}", here}}));
    if (!outcome.conflicts.empty())
        Add(text, PlayerText("SAVE_PROGRESS_CONFLICT",
                             "Another copy of the progress of {names} differs from the one in {new}: the game goes on "
                             "with the one in {new} and keeps the other beside it ({file}).",
                             {{"{names}", NameList(outcome.conflicts)},
                              {"{new}", here},
                              {"{file}", ConflictFiles(outcome, *m_store, here)}}));
}

void GameManager::TellUnread(const profilestore::StoreOutcome& outcome, std::string* text) const
{
    const std::string here = ShownFolder(m_saveFolder);
    // A copy that could not be kept beside the one offered is named with
    // the folder it stays in.
    TellByFolder(outcome.leftApart, "SAVE_PROGRESS_LEFT_APART",
                 "Another copy of the progress of {names} differs from the one in {new} and cannot be kept beside "
                 "it: the game goes on with the one in {new}, and the other stays as it is in {old}.",
                 here, ProblemReason(outcome), text);
    for (const auto& [folder, why] : outcome.unreadFolders) {
        if (ShownFolder(folder) == here) {
            // This folder's own state files could not be listed.
            Add(text, PlayerText("SAVE_FOLDER_NOT_LISTED",
                                 "The save folder {folder} cannot be read now ({reason}), so only the profiles its "
                                 "list names are offered. The others stay there, and the game offers them again at "
                                 "a start that can read them.",
                                 {{"{folder}", here}, {"{reason}", why}}));
            continue;
        }
        Add(text, PlayerText("SAVE_FOLDER_UNREAD",
                             "Profiles saved in {old} cannot be read now ({reason}). They stay there, and the game "
                             "offers them again at a start that can read them.",
                             {{"{old}", ShownFolder(folder)}, {"{reason}", why}}));
    }
    for (const auto& [folder, name] : outcome.choiceUnknown)
        Add(text, PlayerText("SAVE_FOLDER_CHOICE_UNKNOWN",
                             "The game cannot tell whether {name} or {other}, chosen in {old}, was played last, and "
                             "goes on with {name}. Choose {other} if it was.",
                             {{"{name}", NameForDisplay(outcome.current)},
                              {"{other}", NameForDisplay(name)},
                              {"{old}", ShownFolder(folder)}}));
    for (const auto& [folder, why] : outcome.unreadLists)
        Add(text, PlayerText("SAVE_FOLDER_LIST_UNREAD",
                             "The profile list in {old} cannot be read now ({reason}), so the profile chosen there "
                             "may not be the current one. Choose it again if it is not.",
                             {{"{old}", ShownFolder(folder)}, {"{reason}", why}}));
}

void GameManager::TellNames(const profilestore::StoreOutcome& outcome, std::string* text) const
{
    for (const auto& [name, other] : outcome.renamed)
        Add(text,
            PlayerText("PROFILE_RENAMED", "Two different profiles are named {name}; one of them is now called {other}.",
                       {{"{name}", NameForDisplay(name)}, {"{other}", NameForDisplay(other)}}));
    if (outcome.deletedKept.empty()) return;
    std::string files;
    for (const std::string& kept : outcome.keptAside)
        if (kept.find("_state.xml.kept-") != std::string::npos) files += (files.empty() ? "" : ", ") + kept;
    Add(text, PlayerText("PROFILE_DELETED_KEPT",
                         "A deletion of {names} by an earlier version of the game does not say which progress it "
                         "deleted, so the progress found is not offered and is kept as {files}.",
                         {{"{names}", NameList(outcome.deletedKept)}, {"{files}", files}}));
}

void GameManager::TellElsewhere(const profilestore::StoreOutcome& outcome, std::string* text) const
{
    const std::string here = ShownFolder(m_saveFolder);
    // A copy that could not be brought here is named with the folder it
    // stays in.
    TellByFolder(outcome.notBrought, "SAVE_PROGRESS_NOT_BROUGHT",
                 "Progress of {names} saved in {old} could not be brought to {new} ({reason}). It stays there, and "
                 "the game tries again at the next start.",
                 here, ProblemReason(outcome), text);
    if (!outcome.problem.empty() && outcome.notBrought.empty())
        Add(text, PlayerText("SAVE_FOLDER_NOT_MOVED",
                             "Progress saved in another save folder could not be brought to {new} ({reason}). It "
                             "stays there, and the game tries again at the next start.",
                             {{"{new}", here}, {"{reason}", ProblemReason(outcome)}}));
}

void GameManager::TellLoad(const profilestore::StoreOutcome& outcome)
{
    std::string text;
    TellWhereSaved(outcome, &text);
    TellUnread(outcome, &text);
    TellNames(outcome, &text);
    TellElsewhere(outcome, &text);
    if (!outcome.leftOut.empty()) {
        HtmlLog::Instance().Warning(
            "More profiles than the menu shows (" + std::to_string(kMaxProfiles) +
            "); these are left out of this start and their files stay: " + NameList(outcome.leftOut));
        Add(&text, PlayerText("PROFILES_NO_ROOM",
                              "The menu has room for {most} profiles. These saved games are kept in {folder} and "
                              "come back at a start once a profile is deleted: {names}",
                              {{"{most}", std::to_string(kMaxProfiles)},
                               {"{folder}", ShownFolder(m_store->StateFolder())},
                               {"{names}", NameList(outcome.leftOut)}}));
    }
    if (!text.empty()) TellPlayer(text);
}

void GameManager::TellLoadProblems(const profilestore::StoreOutcome& outcome)
{
    // Every load problem is told: the first in the menu's own line, the
    // others in a box (the menu's line holds one).
    std::vector<std::string> problems;
    const bool listKept = outcome.list == profilestore::ListProblem::Unreadable;
    if (listKept) problems.push_back("profiles list unreadable:" + outcome.listWhy);
    if (!outcome.found.empty() && !listKept)
        problems.push_back(outcome.list == profilestore::ListProblem::Damaged
                               ? "profiles list rebuilt:" + NameList(outcome.found)
                               : "profiles found:" + NameList(outcome.found));
    else if (outcome.list == profilestore::ListProblem::Damaged) problems.push_back("profiles list corrupted");
    std::vector<std::string> damaged;
    for (const std::string& name : outcome.damaged)
        if (!GetPlayer(name)) damaged.push_back(name);
    if (!damaged.empty()) problems.insert(problems.begin(), "profile corrupted:" + NameList(damaged));
    // Every profile that cannot be read now is named: each is left out of
    // this start.
    if (!outcome.unreadable.empty())
        problems.insert(problems.begin(), "profile unreadable:" + NameList(outcome.unreadable));
    last_players_load_result_ = problems.empty() ? std::string() : problems.front();
    for (std::size_t i = 1; i < problems.size(); ++i) TellPlayer(LoadProblemText(problems[i]));
}

void GameManager::Adopt(profilestore::Opened& opened)
{
    m_choice = opened.where;
    m_saveFolder = opened.where.folder;
    m_usersFile = m_saveFolder + m_usersRelative;
    m_store = std::move(opened.store);
    if (!opened.locks.unlockedWhy.empty())
        HtmlLog::Instance().Warning("The save folder \"" + opened.unlocked + "\" cannot be locked (" +
                                    opened.locks.unlockedWhy + "); another copy of the game would not be noticed.");
}

bool GameManager::LoadPlayers(profilestore::Door* door)
{
    if (!m_store) SetPlayersFile(m_usersRelative);
    m_loading = true;
    m_choice.folder = m_saveFolder;
    profilestore::Door unlocked(nullptr, m_choice, m_usersRelative);
    profilestore::Opened opened = (door ? *door : unlocked).Open(*m_files, std::move(m_store), m_players);
    Adopt(opened);
    m_refusedBy = opened.locks.busy;
    const profilestore::StoreOutcome& outcome = opened.outcome;
    if (m_refusedBy.empty()) TellLoadProblems(outcome);
    m_loading = false;
    if (!m_refusedBy.empty()) return false;
    TellLoad(outcome);
    if (!outcome.current.empty()) {
        // Applies the profile's preferences; the save that follows writes
        // only what changed (a list that named no current profile).
        SetCurrPlayer(outcome.current);
    } else if (m_settings) {
        m_settings->SetMusicVolume(0.5f);
        m_settings->SetSoundVolume(0.5f);
        m_settings->SetFullScreen(true);
    }
    if (m_store) m_store->EndStart();
    return true;
}

// ---- textures ----

gxTexture GameManager::GetTexture(const std::string& name)
{
    std::string key = LowerCaseAscii(name);
    auto it = m_textures.find(key);
    if (it != m_textures.end()) {
        ++it->second.count;
        return it->second.handle;
    }
    gxTexture handle = 0;
    if (!m_gx) m_gx = gxEngineRef();
    if (GX* gx = m_gx.get()) {
        handle = gx->Texture_FromFile(key.c_str(), 0, false);
        if (!handle && key.size() >= 4 && key.compare(key.size() - 4, 4, ".png") == 0) {
            std::string dds = key.substr(0, key.size() - 4) + ".dds";
            handle = gx->Texture_FromFile(dds.c_str(), 0, false);
        }
    }
    // Failures are cached too: a missing picture is not searched every frame,
    // and the author reads of it once, in the game log (app.log has why).
    if (!handle && m_gx)
        HtmlLog::Instance().Error("The picture \"" + name +
                                  "\" was not loaded (missing or unreadable; app.log says why): what shows it "
                                  "stays empty");
    m_textures[key] = TextureEntry{handle, 1};
    if (handle) m_handleNames[handle] = key;
    return handle;
}

void GameManager::ReleaseTexture(gxTexture handle)
{
    if (!handle) return;
    auto name = m_handleNames.find(handle);
    if (name == m_handleNames.end()) return;
    auto it = m_textures.find(name->second);
    if (it == m_textures.end()) return;
    if (--it->second.count > 0) return;
    m_textures.erase(it);
    m_handleNames.erase(name);
    if (m_gx) m_gx->Texture_Delete(handle);
}

gxTexture GameManager::RetainTexture(gxTexture handle)
{
    auto name = m_handleNames.find(handle);
    if (!handle || name == m_handleNames.end()) return 0;
    auto it = m_textures.find(name->second);
    if (it == m_textures.end()) return 0;
    ++it->second.count;
    return handle;
}

int GameManager::GetTextureRefCount(const std::string& name) const
{
    auto it = m_textures.find(LowerCaseAscii(name));
    return it == m_textures.end() ? 0 : it->second.count;
}

// ---- sounds and music ----

KelmFramework::AudioManager* GameManager::GetAudioManager() const
{
    if (m_audio) return m_audio;
    KelmFramework::CEngine* engine = KelmFramework::GetEngine();
    return engine ? engine->GetAudioManager() : nullptr;
}

namespace {

bool LoadTrack(bool (KelmFramework::AudioManager::*load)(const std::string&, const std::string&, float),
               const std::string& name, const std::string& file)
{
    GameManager* gm = GameManager::Instance();
    if (gm->IsShuttingDown()) return false;
    KelmFramework::AudioManager* audio = gm->GetAudioManager();
    if (!audio) return false;
    const float volume = 0.999f;
    return (audio->*load)(name, file + ".ogg", volume) || (audio->*load)(name, file + ".wav", volume);
}

Timer* ChooseTimer(Timer* timer)
{
    if (timer) return timer;
    CScreenEx* screen = GetScreenTracker().GetCurrentScreen();
    return screen ? screen->GetTimerPointer() : nullptr;
}

} // namespace

bool LoadSound(const std::string& name, const std::string& file)
{
    return LoadTrack(&KelmFramework::AudioManager::LoadSound, name, file);
}

bool LoadMusic(const std::string& name, const std::string& file)
{
    return LoadTrack(&KelmFramework::AudioManager::LoadMusic, name, file);
}

// ---- delayed script calls ----

namespace {

// Bytes of script text that wait in timers, all timers together.
std::size_t g_queuedTextBytes = 0;

// Script text kept by a queued action; counted while it waits.
class QueuedText {
public:
    explicit QueuedText(const std::string& text) : m_text(text) { g_queuedTextBytes += m_text.size(); }
    ~QueuedText() { g_queuedTextBytes -= m_text.size(); }
    QueuedText(const QueuedText&) = delete;
    QueuedText& operator=(const QueuedText&) = delete;
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Queues a script's action, or refuses it (a script error) past the limits.
void AddScriptAction(const char* call, Timer* timer, std::function<void()> action, float delay)
{
    if (timer->GetCount() >= Timer::kMaxScriptActions)
        throw std::runtime_error(std::string(call) + " refused: the timer holds " +
                                 std::to_string(Timer::kMaxScriptActions) +
                                 " queued actions, the most one timer may hold");
    timer->Add(std::move(action), delay, call);
}

void AddScriptText(const char* call, Timer* timer, const std::string& text, float delay)
{
    if (text.size() > kMaxQueuedScriptTextBytes - std::min(g_queuedTextBytes, kMaxQueuedScriptTextBytes))
        throw std::runtime_error(std::string(call) + " refused: the timers hold " + std::to_string(g_queuedTextBytes) +
                                 " bytes of script text, the most is " + std::to_string(kMaxQueuedScriptTextBytes));
    auto queued = std::make_shared<QueuedText>(text);
    AddScriptAction(
        call, timer,
        [queued] {
            // The script may clear the timer, and the action with it.
            const std::shared_ptr<QueuedText> keep = queued; // NOLINT(performance-unnecessary-copy-initialization)
            GetScriptManager().DoString(keep->Text());
        },
        delay);
}

} // namespace

void DelayScriptFunctionCall(const std::string& name, float delay, Timer* timer)
{
    if (Timer* t = ChooseTimer(timer)) AddScriptAction("Timer", t, BindScriptFunctionCall(name), delay);
}

void DelayScriptDoString(const std::string& text, float delay, Timer* timer)
{
    if (Timer* t = ChooseTimer(timer)) AddScriptText("TimerDoString", t, text, delay);
}

void DelayGlobalScriptDoString(const std::string& text, float delay)
{
    AddScriptText("GTimerDoString", GameManager::Instance()->GetTimer(), text, delay);
}
