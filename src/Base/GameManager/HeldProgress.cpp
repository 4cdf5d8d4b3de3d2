// The progress a forced end writes when the game's thread does not come back
// (a script stuck in one long step): kept, at each frame the game completes,
// as the rendered files a save would write now, handed to the quit's
// backstop whole, so that thread reads nothing the game's thread changes.
#include "platform/QuitRequest.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Screens/Level/GameState.h"

#include <cstdio>
#include <utility>

namespace {

const char kHeldProgress[] = "the progress made since the last save";

} // namespace

void GameManager::KeepHeldProgress()
{
    if (m_loading || !m_store) return;
    // The stuck step's own changes are not in what is held: a forced end
    // tells them apart by the stamps given since this frame's end.
    if (m_heldStamp) m_heldStamp->store(CGameState::LastStamp());
    std::string print;
    for (const auto& p : m_players) {
        const PlayerPreferences& prefs = p->GetPreferences();
        char part[160];
        std::snprintf(part, sizeof part, "\n%llu %a %a %d %d %d\n",
                      static_cast<unsigned long long>(p->GetState().ChangeStamp()), double(prefs.musicVolume),
                      double(prefs.soundVolume), int(prefs.fullScreen), int(prefs.customCursor), int(p->GetActive()));
        print += p->GetName() + part;
    }
    if (print == m_heldPrint && m_heldStamp) return;
    m_heldPrint = std::move(print);
    std::vector<profilestore::ProfileStore::PendingFile> pending = m_store->Pending(m_players);
    m_heldStamp = std::make_shared<std::atomic<uint64_t>>(CGameState::LastStamp());
    auto held = std::make_shared<platform::HeldProgress>();
    if (!pending.empty()) {
        held->what = kHeldProgress;
        held->write = [pending = std::move(pending)] {
            return profilestore::ProfileStore::WritePending(profilestore::RealStoreFiles(), pending);
        };
    }
    held->changedSince = [stamp = m_heldStamp] { return CGameState::LastStamp() != stamp->load(); };
    platform::SetHeldProgress(std::move(held));
}
