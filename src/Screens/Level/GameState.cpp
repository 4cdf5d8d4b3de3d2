#include "src/Screens/Level/GameState.h"

#include "framework/HtmlLog.h"

#include <algorithm>
#include <stdexcept>

bool CGameStateRecord::HasValue(const std::string& value) const
{
    return std::find(values_.begin(), values_.end(), value) != values_.end();
}

std::string CGameStateRecord::Get(int index) const
{
    if (index < 0 || index >= GetSize())
        throw std::out_of_range("game state record index " + std::to_string(index) + " outside 0.." +
                                std::to_string(GetSize() - 1));
    return values_[std::size_t(index)];
}

void CGameStateRecord::RemoveValue(const std::string& value)
{
    auto it = std::find(values_.begin(), values_.end(), value);
    if (it != values_.end()) values_.erase(it);
}

void CGameState::AddState(const std::string& name, const std::string& value)
{
    records_[name].AddValue(value);
}

void CGameState::SetState(const std::string& name, const std::string& value)
{
    auto it = records_.find(name);
    if (it == records_.end()) return;
    CGameStateRecord& rec = it->second;
    if (rec.GetSize() != 1) {
        KelmFramework::HtmlLog::Instance().Error("CGameState::SetState: Assertion failed: (rec.GetSize() == 1) for \"" +
                                                 name + "\"");
        return;
    }
    rec = CGameStateRecord();
    rec.AddValue(value);
}

CGameStateRecord* CGameState::GetState(const std::string& name)
{
    auto it = records_.find(name);
    return it == records_.end() ? nullptr : &it->second;
}

void CGameState::RemoveState(const std::string& name, const std::string& value)
{
    auto it = records_.find(name);
    if (it == records_.end()) return;
    it->second.RemoveValue(value);
    if (it->second.GetSize() == 0) records_.erase(it);
}

std::vector<std::pair<std::string, std::string>> CGameState::GetStateList() const
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : records_)
        for (const std::string& v : r.second.GetValues()) out.emplace_back(r.first, v);
    return out;
}
