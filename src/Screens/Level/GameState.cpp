#include "src/Screens/Level/GameState.h"

#include "framework/HtmlLog.h"

#include <algorithm>
#include <stdexcept>

bool CGameStateRecord::HasValue(const std::string& value) const
{
    return std::find(m_values.begin(), m_values.end(), value) != m_values.end();
}

std::string CGameStateRecord::Get(int index) const
{
    if (index < 0 || index >= GetSize())
        throw std::out_of_range("game state record index " + std::to_string(index) + " outside 0.." +
                                std::to_string(GetSize() - 1));
    return m_values[std::size_t(index)];
}

void CGameStateRecord::RemoveValue(const std::string& value)
{
    auto it = std::find(m_values.begin(), m_values.end(), value);
    if (it == m_values.end()) return;
    m_valueBytes -= it->size();
    m_values.erase(it);
}

void CGameState::AddState(const std::string& name, const std::string& value)
{
    m_records[name].AddValue(value);
}

void CGameState::SetState(const std::string& name, const std::string& value)
{
    auto it = m_records.find(name);
    if (it == m_records.end()) return;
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
    auto it = m_records.find(name);
    return it == m_records.end() ? nullptr : &it->second;
}

void CGameState::RemoveState(const std::string& name, const std::string& value)
{
    auto it = m_records.find(name);
    if (it == m_records.end()) return;
    it->second.RemoveValue(value);
    if (it->second.GetSize() == 0) m_records.erase(it);
}

std::vector<std::pair<std::string, std::string>> CGameState::GetStateList() const
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : m_records)
        for (const std::string& v : r.second.GetValues()) out.emplace_back(r.first, v);
    return out;
}
