/*
 * Implements the state store and its records, with a running count of the bytes all states would
 * take in the state file. A record shares its store's tally, and every value added or removed
 * adjusts it through Tally, which also draws a fresh stamp from one process-wide atomic counter.
 * Copies get a tally of their own through Recount, so they never count into the original's. Moves
 * carry the tally along and leave the source with no records and no tally, until Record makes a
 * new one.
 */
#include "src/Screens/Level/GameState.h"

#include "framework/HtmlLog.h"
#include "src/Extended/XMLDocument.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

// Elements are bounded by the bytes: a store within its bound never has more
// elements than the reader takes.
static_assert(kMaxStateFileBytes / StateElementBytes(0, 0) + 16 < std::size_t(XMLDocument::kMaxElements),
              "a full state file holds more elements than the reader takes");

namespace {

// Stamps are never given twice in a run.
std::atomic<uint64_t> g_lastStamp{0};

uint64_t NextStamp()
{
    // Pre-increment makes the first stamp 1, so 0 is never given; ChangeStamp uses 0 for a store
    // without a tally.
    return ++g_lastStamp;
}

} // namespace

// ---- record ----

CGameStateRecord::CGameStateRecord(const CGameStateRecord& other)
    : m_values(other.m_values), m_valueTextBytes(other.m_valueTextBytes)
{
}

void CGameStateRecord::Tally(std::size_t add, std::size_t remove) const
{
    if (!m_tally) return;
    // Adding before subtracting keeps the unsigned sum from dipping below zero on the way when a
    // value is replaced.
    m_tally->bytes = m_tally->bytes + add - remove;
    // Any adjustment, even one that leaves the byte count unchanged, gives the store a new stamp.
    m_tally->stamp = NextStamp();
}

void CGameStateRecord::AddValue(const std::string& value)
{
    const std::size_t bytes = KelmFramework::EscapedMarkupBytes(value);
    m_values.push_back(value);
    m_valueTextBytes += bytes;
    // For the name "Coins" (5 escaped bytes) and the value "12" (2 bytes), this adds 8 + 13 + 5 +
    // 9 + 2 + 3 + 1 = 41 bytes.
    Tally(StateElementBytes(m_nameTextBytes, bytes), 0);
}

bool CGameStateRecord::HasValue(const std::string& value) const
{
    return std::find(m_values.begin(), m_values.end(), value) != m_values.end();
}

std::string CGameStateRecord::Get(int index) const
{
    // On an empty record the message reads "outside 0..-1".
    if (index < 0 || index >= GetSize())
        throw std::out_of_range("game state record index " + std::to_string(index) + " outside 0.." +
                                std::to_string(GetSize() - 1));
    return m_values[std::size_t(index)];
}

void CGameStateRecord::RemoveValue(const std::string& value)
{
    auto it = std::find(m_values.begin(), m_values.end(), value);
    if (it == m_values.end()) return;
    // The bytes are measured before erase, since the iterator is invalid afterwards; they mirror
    // what AddValue counted for the same text.
    const std::size_t bytes = KelmFramework::EscapedMarkupBytes(*it);
    m_valueTextBytes -= bytes;
    m_values.erase(it);
    Tally(0, StateElementBytes(m_nameTextBytes, bytes));
}

// ---- store ----

CGameState::CGameState(const CGameState& other) : m_records(other.m_records), m_path(other.m_path)
{
    // The record copy constructor leaves the copies without a name size or tally; Recount gives
    // them both.
    Recount();
}

CGameState::CGameState(CGameState&& other) noexcept
    : m_records(std::move(other.m_records)), m_tally(std::move(other.m_tally)), m_path(std::move(other.m_path))
{
    // The records moved with their count; the other store starts anew.
    other.m_records.clear();
    // The moved tally gets a new stamp, so a stamp noted before the move no longer matches.
    if (m_tally) m_tally->stamp = NextStamp();
}

CGameState& CGameState::operator=(const CGameState& other)
{
    if (this == &other) return *this;
    m_records = other.m_records;
    m_path = other.m_path;
    Recount();
    return *this;
}

CGameState& CGameState::operator=(CGameState&& other) noexcept
{
    // Without this guard a self-move would clear the records at the end.
    if (this == &other) return *this;
    m_records = std::move(other.m_records);
    m_tally = std::move(other.m_tally);
    m_path = std::move(other.m_path);
    other.m_records.clear();
    if (m_tally) m_tally->stamp = NextStamp();
    return *this;
}

std::shared_ptr<GameStateTally> CGameState::NewTally()
{
    auto tally = std::make_shared<GameStateTally>();
    tally->stamp = NextStamp();
    return tally;
}

void CGameState::Recount()
{
    // Records copied from another store must not count into its tally.
    m_tally = NewTally();
    // Name sizes are set again here because copied records come without them.
    for (auto& [name, rec] : m_records) {
        rec.m_nameTextBytes = KelmFramework::EscapedMarkupBytes(name);
        rec.m_tally = m_tally;
        // A record with two values under "Coins", "12" and "3", adds 41 + 40 = 81 bytes.
        m_tally->bytes += rec.OwnFileBytes();
    }
}

CGameStateRecord& CGameState::Record(const std::string& name)
{
    auto it = m_records.find(name);
    if (it != m_records.end()) return it->second;
    // A store moved from counts anew.
    if (!m_tally) m_tally = NewTally();
    // A new record holds no values, so it takes 0 bytes and needs no Tally call until values are
    // added.
    CGameStateRecord& rec = m_records[name];
    rec.m_nameTextBytes = KelmFramework::EscapedMarkupBytes(name);
    rec.m_tally = m_tally;
    return rec;
}

void CGameState::AddState(const std::string& name, const std::string& value)
{
    Record(name).AddValue(value);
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
    // The old value is taken as a copy, so the argument to RemoveValue does not refer into the
    // vector it erases from.
    const std::string old = rec.m_values.front();
    // The removal and the addition each adjust the tally and each draw a stamp.
    rec.RemoveValue(old);
    rec.AddValue(value);
}

CGameStateRecord* CGameState::GetState(const std::string& name)
{
    auto it = m_records.find(name);
    return it == m_records.end() ? nullptr : &it->second;
}

void CGameState::RemoveState(const std::string& name)
{
    auto it = m_records.find(name);
    if (it == m_records.end()) return;
    // The whole record's bytes come off the tally before the record, and its link to the tally, is
    // erased.
    it->second.Tally(0, it->second.OwnFileBytes());
    m_records.erase(it);
}

void CGameState::RemoveState(const std::string& name, const std::string& value)
{
    auto it = m_records.find(name);
    if (it == m_records.end()) return;
    it->second.RemoveValue(value);
    // An empty record takes 0 bytes, so erasing it needs no further tally change.
    if (it->second.GetSize() == 0) m_records.erase(it);
}

void CGameState::Clear()
{
    m_records.clear();
    if (m_tally) {
        // No records remain, so the count is set to 0 directly; a store without a tally stays
        // without one.
        m_tally->bytes = 0;
        m_tally->stamp = NextStamp();
    }
}

std::vector<std::pair<std::string, std::string>> CGameState::GetStateList() const
{
    std::vector<std::pair<std::string, std::string>> out;
    // std::map iterates by name, so the list comes out in name order, with each record's values in
    // their stored order.
    for (const auto& r : m_records)
        for (const std::string& v : r.second.GetValues()) out.emplace_back(r.first, v);
    return out;
}

uint64_t CGameState::LastStamp()
{
    // This is 0 when no stamp has been given yet.
    return g_lastStamp.load();
}
