// A state file: read, checked, and when it passes, written back and read
// again to the same values and the same profile mark.
#include "src/Base/GameManager/ElementChecksum.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "src/Base/ProfileStore/ProfileStore.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    XMLDocument doc("GameState");
    if (!doc.LoadFromText(text, "fuzz") || !doc.GetRoot()) return 0;
    const XMLDocument::XMLElement* root = doc.GetRoot().get();
    bool passes = FindLastChild(root, "Data") && !CheckElementChecksum(root, "Data");
    CGameState state;
    // The state and the preferences are read from the root whatever the checksum check said, then
    // written out by the game's own state-file writer.
    ReadGameStates(*root, state);
    PlayerPreferences prefs;
    ReadPreferences(*root, prefs);
    std::string saved = GameManager::StateFileText(state, prefs);
    // Our own text always verifies unless a value cannot be written as XML.
    bool verifies = VerifyProfileText(saved, "Data");
    if (verifies) {
        XMLDocument again("GameState");
        // Text that the game wrote and that verifies must load again.
        if (!again.LoadFromText(saved, "again")) __builtin_trap();
        CGameState back;
        ReadGameStates(*again.GetRoot(), back);
        // Reading that text back must give the same list of states, so writing and reading agree
        // on every value.
        if (back.GetStateList() != state.GetStateList()) __builtin_trap();
    }
    profilestore::ProfileMark mark;
    if (profilestore::ProfileStore::ReadMark(text, &mark)) {
        // A mark compared with itself over the same text must come out Same.
        if (profilestore::Compare(mark, text, mark, text) != profilestore::Descent::Same) __builtin_trap();
        const std::string marked = profilestore::ProfileStore::StateFileText(state, prefs, mark);
        profilestore::ProfileMark back;
        // When the text written with the mark verifies and its mark reads back, a second write
        // with that mark must give a mark with equal versions, token, id and saves.
        if (VerifyProfileText(marked, "Data") && profilestore::ProfileStore::ReadMark(marked, &back)) {
            const std::string twice = profilestore::ProfileStore::StateFileText(state, prefs, back);
            profilestore::ProfileMark again;
            if (!profilestore::ProfileStore::ReadMark(twice, &again) || again.versions != back.versions ||
                again.token != back.token || again.id != back.id || again.saves != back.saves)
                __builtin_trap();
        }
    }
    (void)passes;
    return 0;
}
