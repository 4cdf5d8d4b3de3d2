#include "src/Base/GameManager/ProfileFiles.h"

#include "framework/HtmlLog.h"
#include "framework/StringManager.h"
#include "platform/FileErrors.h"
#include "src/Base/GameManager/ElementChecksum.h"
#include "src/Base/GameManager/Placeholders.h"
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
    platform::FileStatus status = platform::ReadFile(path, &data, kMaxProfileFileBytes, &error);
    if (status == platform::FileStatus::Missing) return ProfileFileStatus::Missing;
    if (status != platform::FileStatus::Ok) {
        // Only what the file holds makes it damaged; a refusal to read it
        // says nothing about its content.
        const bool refused = status != platform::FileStatus::TooLarge;
        const std::string reason = status == platform::FileStatus::ReadError && error
                                       ? platform::ErrorText(error)
                                       : std::string(platform::FileStatusText(status));
        HtmlLog::Instance().Warning("Cannot read \"" + path + "\": " + reason);
        if (why) *why = reason;
        return refused ? ProfileFileStatus::Unreadable : ProfileFileStatus::Damaged;
    }
    if (!doc.LoadFromText(data, path) || !doc.GetRoot()) return ProfileFileStatus::Damaged;
    return ProfileFileStatus::Ok;
}

std::string FolderOfFile(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string PlayerText(const std::string& key, const std::string& fallback,
                       const std::vector<std::pair<std::string, std::string>>& values)
{
    KelmFramework::StringManager* table = KelmFramework::StringManager::Instance();
    return FillPlaceholders(table->HasString(key) ? table->GetString(key) : fallback, values);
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
            if (name == "MusicVolume") prefs.musicVolume = StringToFloat(v->GetText());
            else if (name == "SoundVolume") prefs.soundVolume = StringToFloat(v->GetText());
            else if (name == "Fullscreen") prefs.fullScreen = StringToBool(v->GetText());
            else if (name == "CustomCursor") prefs.customCursor = StringToBool(v->GetText());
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
        HtmlLog::Instance().Warning("The state file \"" + path + "\" cannot be read; the store starts empty.");
        break;
    }
}

bool CGameState::Save() const
{
    if (m_path.empty()) return false;
    const std::string text = BuildStateFileText(*this, nullptr);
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
