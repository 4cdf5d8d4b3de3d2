#include "src/Base/GameManager/ProfileFiles.h"

#include "framework/HtmlLog.h"
#include "platform/File.h"
#include "src/Base/GameManager/ElementChecksum.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Extended/StringConvert.h"

#include <cstdio>

using KelmFramework::HtmlLog;
using ElementRef = XMLDocument::ElementRef;

ProfileFileStatus ReadProfileDocument(const std::string& path, XMLDocument& doc)
{
    std::string data;
    platform::FileStatus status = platform::ReadFile(path, &data, kMaxProfileFileBytes);
    if (status == platform::FileStatus::Missing) return ProfileFileStatus::Missing;
    if (status != platform::FileStatus::Ok) {
        HtmlLog::Instance().Warning("Cannot read \"" + path + "\": " + platform::FileStatusText(status));
        return ProfileFileStatus::Damaged;
    }
    if (!doc.LoadFromText(data, path) || !doc.GetRoot()) return ProfileFileStatus::Damaged;
    return ProfileFileStatus::Ok;
}

void ReadGameStates(const XMLDocument::XMLElement& root, CGameState& state)
{
    for (const ElementRef& data : root.ChildElements()) {
        if (!data || data->GetName() != "Data") continue;
        for (const ElementRef& s : data->ChildElements())
            if (s && s->GetName() == "State") state.AddState(s->GetAttribute("Name"), s->GetAttribute("Value"));
    }
}

void ReadPreferences(const XMLDocument::XMLElement& root, PlayerPreferences& prefs)
{
    for (const ElementRef& data : root.ChildElements()) {
        if (!data || data->GetName() != "Data") continue;
        ElementRef p = data->FindChild("Preferences");
        if (!p) continue;
        for (const ElementRef& v : p->ChildElements()) {
            if (!v) continue;
            const std::string& name = v->GetName();
            if (name == "MusicVolume")
                prefs.musicVolume = StringToFloat(v->GetText());
            else if (name == "SoundVolume")
                prefs.soundVolume = StringToFloat(v->GetText());
            else if (name == "Fullscreen")
                prefs.fullScreen = StringToBool(v->GetText());
            else if (name == "CustomCursor")
                prefs.customCursor = StringToBool(v->GetText());
        }
    }
}

ElementRef BuildStateData(const CGameState& state, const PlayerPreferences* prefs)
{
    ElementRef data(new XMLDocument::XMLElement("Data"));
    for (const auto& nv : state.GetStateList()) {
        ElementRef s = data->AddChild("State");
        s->AddAttribute("Name", nv.first);
        s->AddAttribute("Value", nv.second);
    }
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
    root->AddChild("Checksum")->AddAttribute("Value", std::to_string(ComputeElementChecksum(data.get())));
    return root->GetString();
}

bool VerifyProfileText(const std::string& text, const std::string& elementName)
{
    XMLDocument doc("none");
    if (!doc.LoadFromText(text, "(save)") || !doc.GetRoot()) return false;
    return FindLastChild(doc.GetRoot().get(), elementName) && !CheckElementChecksum(doc.GetRoot().get(), elementName);
}

bool WriteProfileFile(const std::string& path, const std::string& data)
{
    std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) platform::MakeFolders(path.substr(0, slash + 1), 0700);
    return platform::WriteFileAtomically(path, data, 0600);
}

// ---- the store's own file ----

CGameState::CGameState(const std::string& path) : path_(path)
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
        HtmlLog::Instance().Warning("The state file \"" + path + "\" cannot be read; the store starts empty.");
        break;
    }
}

bool CGameState::Save() const
{
    if (path_.empty()) return false;
    if (!WriteProfileFile(path_, BuildStateFileText(*this, nullptr))) {
        HtmlLog::Instance().Error("Cannot write the state file \"" + path_ + "\"");
        return false;
    }
    return true;
}

// ---- the game manager's profiles ----

void GameManager::SetFileWriter(FileWriter writer)
{
    writer_ = writer ? std::move(writer) : FileWriter(&WriteProfileFile);
}

std::string GameManager::StateFileText(const CGameState& state, const PlayerPreferences& prefs)
{
    return BuildStateFileText(state, &prefs);
}

std::string GameManager::PlayersFileText(const Players& players)
{
    ElementRef root(new XMLDocument::XMLElement("Players"));
    ElementRef profiles = root->AddChild("Profiles");
    for (const auto& p : players) {
        ElementRef e = profiles->AddChild("Player");
        e->AddAttribute("Name", p->GetName());
        e->AddAttribute("Active", std::string(BoolToString(p->GetActive())));
    }
    root->AddChild("Checksum")->AddAttribute("Value", std::to_string(ComputeElementChecksum(profiles.get())));
    return root->GetString();
}

void GameManager::KeepCorrupt(const std::string& path, const std::string& why)
{
    std::string kept = path + ".corrupt";
    if (std::rename(path.c_str(), kept.c_str()) == 0)
        HtmlLog::Instance().Warning("\"" + path + "\" " + why + "; it is kept as \"" + kept + "\".");
    else
        HtmlLog::Instance().Error("\"" + path + "\" " + why + " and cannot be kept aside as \"" + kept + "\".");
}

bool GameManager::SavePlayers()
{
    // Nothing is written while the list loads: a profile not read yet would
    // be missing from the list written.
    if (loading_) return true;
    bool ok = true;
    for (const auto& p : players_) {
        std::string text = StateFileText(p->GetState(), p->GetPreferences());
        if (!VerifyProfileText(text, "Data")) {
            HtmlLog::Instance().Error("The progress of \"" + NameForDisplay(p->GetName()) +
                                      "\" would not read back; its old state file stays.");
            ok = false;
            continue;
        }
        if (!WriteFile(p->GetState().GetPath(), text)) ok = false;
    }
    std::string list = PlayersFileText(players_);
    if (!VerifyProfileText(list, "Profiles") || !WriteFile(usersFile_, list)) ok = false;
    if (!ok) HtmlLog::Instance().Error("Saving the profiles failed; see the lines above.");
    return ok;
}

bool GameManager::AddPlayer(const std::string& name)
{
    std::string why = CheckPlayerName(name, PlayerNames());
    std::string path = why.empty() ? StateFilePath(name) : std::string();
    if (path.empty()) {
        HtmlLog::Instance().Warning("A profile cannot be named \"" + NameForDisplay(name) + "\": " +
                                    (why.empty() ? std::string("no state file for it") : why));
        return false;
    }
    // A state file without a profile may still be someone's progress (a list
    // that was lost): it is kept aside, and the new profile starts empty.
    if (platform::IsRegularFile(path)) {
        std::string kept = path + ".old";
        if (std::rename(path.c_str(), kept.c_str()) == 0)
            HtmlLog::Instance().Warning("An old state file for \"" + NameForDisplay(name) + "\" is kept as \"" + kept + "\".");
    }
    CGameState state;
    state.SetPath(path);
    std::unique_ptr<Player> player(new Player(name, std::move(state)));
    if (settings_) {
        PlayerPreferences& prefs = player->GetPreferences();
        prefs.musicVolume = settings_->GetMusicVolume();
        prefs.soundVolume = settings_->GetSoundVolume();
        prefs.fullScreen = settings_->IsFullScreen();
        prefs.customCursor = settings_->IsCustomCursorVisible();
    }
    players_.push_back(std::move(player));
    return SavePlayers();
}

bool GameManager::LoadPlayers()
{
    loading_ = true;
    XMLDocument list("Players");
    ProfileFileStatus status = ReadProfileDocument(usersFile_, list);
    ElementRef profiles;
    if (status == ProfileFileStatus::Damaged) {
        last_players_load_result_ = "profiles list corrupted";
        KeepCorrupt(usersFile_, "cannot be read as a profile list");
    } else if (status == ProfileFileStatus::Ok) {
        profiles = FindLastChild(list.GetRoot().get(), "Profiles");
        if (!profiles || CheckElementChecksum(list.GetRoot().get(), "Profiles")) {
            profiles = ElementRef();
            last_players_load_result_ = "profiles list corrupted";
            KeepCorrupt(usersFile_, "fails its checksum");
        }
    }
    if (profiles) {
        for (const ElementRef& e : profiles->ChildElements()) {
            if (!e || e->GetName() != "Player") continue;
            std::string name = e->GetAttribute("Name");
            bool active = StringToBool(e->GetAttribute("Active"));
            std::string why = CheckPlayerName(name, PlayerNames());
            std::string path = why.empty() ? StateFilePath(name) : std::string();
            if (path.empty()) {
                HtmlLog::Instance().Warning("The profile \"" + NameForDisplay(name) + "\" in the profile list is skipped: " + why);
                if (!GetPlayer(name)) last_players_load_result_ = "profile corrupted:" + NameForDisplay(name);
                continue;
            }
            XMLDocument doc("GameState");
            ProfileFileStatus s = ReadProfileDocument(path, doc);
            bool bad = s != ProfileFileStatus::Ok || !FindLastChild(doc.GetRoot().get(), "Data") ||
                       CheckElementChecksum(doc.GetRoot().get(), "Data");
            if (bad) {
                last_players_load_result_ = "profile corrupted:" + NameForDisplay(name);
                if (s == ProfileFileStatus::Missing)
                    HtmlLog::Instance().Warning("The state file of \"" + NameForDisplay(name) + "\" is missing; the profile is skipped.");
                else
                    KeepCorrupt(path, "is damaged (the profile \"" + NameForDisplay(name) + "\" is skipped)");
                continue;
            }
            CGameState state;
            state.SetPath(path);
            ReadGameStates(*doc.GetRoot(), state);
            std::unique_ptr<Player> player(new Player(name, std::move(state)));
            ReadPreferences(*doc.GetRoot(), player->GetPreferences());
            players_.push_back(std::move(player));
            if (active) SetCurrPlayer(name);
        }
    }
    loading_ = false;
    if (!GetCurrPlayer()) {
        if (!players_.empty()) {
            SetCurrPlayer(players_.front()->GetName());
        } else if (settings_) {
            settings_->SetMusicVolume(0.5f);
            settings_->SetSoundVolume(0.5f);
            settings_->SetFullScreen(true);
        }
    }
    return true;
}
