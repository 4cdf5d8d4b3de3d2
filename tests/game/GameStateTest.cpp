#include "GameFixture.h"

#include "src/Base/GameManager/ProfileFiles.h"

#include <filesystem>
#include <limits>
#include <locale>
#include <stdexcept>

namespace fs = std::filesystem;

using GameStateTest = GameFixture;

// The bound, not the clock, is what the growth tests look at: a sanitizer
// build takes seconds over their loops, past a frame's time.
class NoScriptTimeLimit {
public:
    NoScriptTimeLimit() { GetScriptManager().SetTimeLimits(0, 0); }
    ~NoScriptTimeLimit()
    {
        GetScriptManager().SetTimeLimits(CScriptManager::kStartupSeconds, CScriptManager::kFrameSeconds);
    }
    NoScriptTimeLimit(const NoScriptTimeLimit&) = delete;
    NoScriptTimeLimit& operator=(const NoScriptTimeLimit&) = delete;
};

TEST_F(GameStateTest, StoreTable)
{
    CGameState st(dir / "s_state.xml");
    // A missing file is written at once: an empty "Data".
    EXPECT_EQ("<GameState>\n    <Data/>\n    <Checksum Value=\"35\"/>\n</GameState>",
              ktest::ReadFile(dir / "s_state.xml"));
    st.AddState("Coins", "5");
    st.AddState("Coins", "7");
    EXPECT_EQ((std::vector<std::string>{"5", "7"}), st.GetState("Coins")->GetValues());
    st.SetState("Coins", "9");
    EXPECT_EQ((std::vector<std::string>{"5", "7"}), st.GetState("Coins")->GetValues());
    EXPECT_NE(std::string::npos, LogText().find("Assertion failed: (rec.GetSize() == 1)"));
    st.SetState("Missing", "1");
    EXPECT_FALSE(st.HasState("Missing"));
    st.AddState("b", "1");
    st.AddState("A", "2");
    st.AddState("a", "3");
    st.SetState("b", "4");
    EXPECT_EQ("4", st.GetState("b")->Get(0));
    EXPECT_THROW(st.GetState("b")->Get(1), std::out_of_range);
    EXPECT_THROW(st.GetState("b")->Get(-1), std::out_of_range);
    ASSERT_TRUE(st.Save());
    std::string text = ktest::ReadFile(dir / "s_state.xml");
    EXPECT_EQ(0u, text.find("<GameState>\n    <Data>\n"
                            "        <State Name=\"A\" Value=\"2\"/>\n"
                            "        <State Name=\"Coins\" Value=\"5\"/>\n"
                            "        <State Name=\"Coins\" Value=\"7\"/>\n"
                            "        <State Name=\"a\" Value=\"3\"/>\n"
                            "        <State Name=\"b\" Value=\"4\"/>\n    </Data>\n"));
    CGameState back(dir / "s_state.xml");
    EXPECT_EQ((std::vector<std::string>{"5", "7"}), back.GetState("Coins")->GetValues());
    back.RemoveState("Coins", "5");
    EXPECT_EQ((std::vector<std::string>{"7"}), back.GetState("Coins")->GetValues());
    back.RemoveState("Coins", "8");
    back.RemoveState("Coins", "7");
    EXPECT_FALSE(back.HasState("Coins"));
    back.RemoveState("A");
    EXPECT_FALSE(back.HasState("A"));
    back.Clear();
    EXPECT_TRUE(back.GetRecords().empty());
    // A damaged file leaves the store empty and is not touched.
    ktest::WriteFile(dir / "bad_state.xml", "<GameState><Data>");
    CGameState bad(dir / "bad_state.xml");
    EXPECT_TRUE(bad.GetRecords().empty());
    EXPECT_EQ("<GameState><Data>", ktest::ReadFile(dir / "bad_state.xml"));
}

// A comma-decimal locale as the program's global one.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(GameStateTest, PreferencesReadAndWriteTheSameUnderACommaLocale)
{
    std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    struct Case {
        const char* music;
        const char* full;
        float musicWanted;
        bool fullWanted;
    } cases[] = {
        {"0.75", "true", 0.75f, true}, {"1", "1", 1.0f, true},         {"0.5", "false", 0.5f, false},
        {"0.25", "0", 0.25f, false},   {"90d", "1", 1.5707963f, true},
    };
    for (const Case& c : cases) {
        XMLDocument doc("x");
        std::string text = std::string("<GameState><Data><Preferences><MusicVolume>") + c.music +
                           "</MusicVolume><Fullscreen>" + c.full + "</Fullscreen></Preferences></Data></GameState>";
        ASSERT_TRUE(doc.LoadFromText(text));
        PlayerPreferences prefs;
        ReadPreferences(*doc.GetRoot(), prefs);
        EXPECT_FLOAT_EQ(c.musicWanted, prefs.musicVolume) << c.music;
        EXPECT_EQ(c.fullWanted, prefs.fullScreen) << c.full;
        EXPECT_FLOAT_EQ(0.5f, prefs.soundVolume);
        EXPECT_TRUE(prefs.customCursor);
    }
    PlayerPreferences prefs;
    prefs.musicVolume = 0.8f;
    std::string text = GameManager::StateFileText(CGameState(), prefs);
    EXPECT_NE(std::string::npos, text.find("<MusicVolume>0.8</MusicVolume>"));
    EXPECT_NE(std::string::npos, text.find("<SoundVolume>0.5</SoundVolume>"));
    std::locale::global(old);
}

TEST_F(GameStateTest, ScriptsCannotUseRemovedRecordsOrDeletedPlayers)
{
    GameManager* gm = Manager();
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    sm().DoString(
        "p = GM:GetPlayer('ann'); st = p:GetGameState(); st:AddState('Coins', '5'); st:AddState('Coins', '7')"
        " rec = st:GetState('Coins'); size = rec:GetSize(); second = rec:Get(1)"
        " missing = st:GetState('Nope'); own = CGameStateRecord(); own:AddValue('x'); ownSize = own:GetSize()");
    ASSERT_TRUE(reports.empty()) << reports[0];
    EXPECT_EQ("2", Global("size"));
    EXPECT_EQ("7", Global("second"));
    EXPECT_EQ("nil", Global("missing"));
    EXPECT_EQ("1", Global("ownSize"));
    sm().DoString("rec:Get(2)");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("outside")) << reports[0];
    sm().DoString("st:RemoveState('Coins'); rec:GetSize()");
    ASSERT_EQ(2u, reports.size());
    EXPECT_NE(std::string::npos, reports[1].find("deleted game state record")) << reports[1];
    sm().DoString("rec = st:GetState('Coins')");
    sm().DoString("st:AddState('Coins', '1'); rec = st:GetState('Coins'); st:Clear(); rec:Get(0)");
    ASSERT_EQ(3u, reports.size());
    sm().DoString("GM:DeletePlayer('Ann')");
    sm().DoString("p:GetName()");
    sm().DoString("st:AddState('a', 'b')");
    ASSERT_EQ(5u, reports.size());
    EXPECT_NE(std::string::npos, reports[3].find("deleted player")) << reports[3];
    EXPECT_NE(std::string::npos, reports[4].find("deleted game state")) << reports[4];
}

// A script that grows one state without end (the 50,000 values made
// a 6.25 MB file that the next start took for damage) gets a script error
// once the state would pass its bound; nothing of that call is stored, every
// save succeeds and the profile loads at the next start.
TEST_F(GameStateTest, AScriptCannotGrowAStatePastItsBound)
{
    const NoScriptTimeLimit untimed;
    GameManager* gm = Manager();
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    ASSERT_TRUE(gm->SetCurrPlayer("Ann"));
    sm().DoString("gs = GM:GetCurrPlayer():GetGameState(); added = 0; saved = true\n"
                  "for i = 1, 50000 do\n"
                  "  gs:AddState('Diary', string.rep('x', 100) .. i); added = i\n"
                  "  if i % 5000 == 0 then saved = saved and GM:SavePlayers() end\n"
                  "end");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("AddState refused: the state \"Diary\" would take")) << reports[0];
    const int added = std::stoi(Global("added"));
    EXPECT_GT(added, 5000);
    EXPECT_LT(added, 50000);
    EXPECT_EQ("true", Global("saved"));
    CGameStateRecord* diary = gm->GetPlayer("Ann")->GetGameState()->GetState("Diary");
    ASSERT_NE(nullptr, diary);
    EXPECT_EQ(added, diary->GetSize());
    EXPECT_LE(diary->FileBytes(5), kMaxStateBytes);
    // One value too large, through each road a script has.
    for (const char* call : {"gs:SetState('Level', string.rep('y', 2 * 1024 * 1024))",
                             "gs:AddState('Other', string.rep('y', 2 * 1024 * 1024))",
                             "gs:GetState('Diary'):AddValue(string.rep('y', 65536))",
                             "CGameStateRecord():AddValue(string.rep('y', 2 * 1024 * 1024))"})
        sm().DoString(call);
    ASSERT_EQ(5u, reports.size());
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_NE(std::string::npos, reports[i].find("refused")) << reports[i];
    EXPECT_FALSE(gm->GetPlayer("Ann")->GetGameState()->HasState("Other"));
    EXPECT_EQ(added, diary->GetSize());
    ASSERT_TRUE(gm->SavePlayers());
    gm = Reload();
    EXPECT_EQ("", gm->last_players_load_result_);
    ASSERT_NE(nullptr, gm->GetPlayer("Ann"));
    EXPECT_EQ(added, gm->GetPlayer("Ann")->GetGameState()->GetState("Diary")->GetSize());
}

// The bound counts the text the state file holds: escapes ('"' is six bytes
// there), the state's name in every value's element, the markup. The count
// is the very length of the "State" elements the writer writes, and the rest
// of the file stays within its allowance.
TEST_F(GameStateTest, TheCountIsTheTextTheFileHolds)
{
    const std::string quotes(50, '"'), mixed = "a&b<c>d\"e\xC3\xA9";
    const std::vector<std::vector<std::pair<std::string, std::string>>> stores = {
        {},
        {{"Coins", "5"}, {"Coins", "7"}},
        {{quotes, quotes}, {quotes, ""}, {"", quotes}},
        {{mixed, mixed}, {"x", mixed + mixed}, {mixed, "&&&&"}},
        {{std::string(60000, 'n'), "1"}, {std::string(60000, 'n'), "2"}},
    };
    PlayerPreferences worst;
    worst.musicVolume = -3.40282e+38f;
    worst.soundVolume = std::numeric_limits<float>::quiet_NaN();
    for (const auto& values : stores) {
        CGameState st;
        for (const auto& [name, value] : values) st.AddState(name, value);
        // Changes count as well as additions.
        st.AddState("gone", quotes);
        st.RemoveState("gone");
        st.AddState("one", "x");
        st.SetState("one", quotes);
        st.AddState("two", "<");
        st.AddState("two", ">");
        st.RemoveState("two", "<");
        const std::string text = BuildStateFileText(st, &worst);
        std::size_t elements = 0;
        for (std::size_t at = text.find("<State "); at != std::string::npos; at = text.find("<State ", at + 1))
            elements += text.find('\n', at) + 1 - (at - 8);
        EXPECT_EQ(elements, st.FileBytes()) << values.size();
        EXPECT_LE(text.size() - st.FileBytes(), kStateFileFrameBytes);
        std::size_t records = 0;
        for (const auto& [name, rec] : st.GetRecords()) records += rec.OwnFileBytes();
        EXPECT_EQ(records, st.FileBytes());
        // A copy counts for itself; the store it came from is not changed by it.
        CGameState copy(st);
        copy.AddState("more", "1");
        EXPECT_EQ(st.FileBytes() + StateElementBytes("more", "1"), copy.FileBytes());
        CGameState moved(std::move(copy));
        moved.GetState("more")->AddValue("2");
        EXPECT_EQ(st.FileBytes() + StateElementBytes("more", "1") + StateElementBytes("more", "2"), moved.FileBytes());
        st.Clear();
        EXPECT_EQ(0u, st.FileBytes());
    }
}

// A script is refused, by a Lua error that changes nothing, whatever makes the
// text large: escapes, a long name repeated in every value, many values, or
// many states that together pass what the reader takes of the file. Every save
// afterwards succeeds and the next start reads back what was stored.
TEST_F(GameStateTest, AScriptCannotStoreMoreThanTheFileCarriesBack)
{
    const NoScriptTimeLimit untimed;
    GameManager* gm = Manager();
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    ASSERT_TRUE(gm->SetCurrPlayer("Ann"));
    struct Case {
        const char* what;
        const char* script; // sets `done` to the number of calls that went through
        int done;           // -1: some, neither none nor all
    } cases[] = {
        {"900,000 quotes in one value", "gs:AddState('Q', string.rep('\"', 900000)); done = 1", 0},
        {"180,000 quotes (1.08 MB of text)", "gs:AddState('Q', string.rep('\"', 180000)); done = 1", 0},
        {"a value just within the bound", "", 1},
        {"180,000 quotes set", "gs:AddState('Q', 'x'); gs:SetState('Q', string.rep('\"', 180000)); done = 1", 0},
        {"100 values under a 60 kB name",
         "local n = string.rep('n', 60000) for i = 1, 100 do gs:AddState(n, tostring(i)); done = i end", -1},
        {"100 values of a record under a 60 kB name",
         "local n = string.rep('&', 12000) gs:AddState(n, '0') local r = gs:GetState(n) "
         "for i = 1, 100 do r:AddValue(tostring(i)); done = i end",
         -1},
        {"8 states of 900 kB", "for i = 1, 8 do gs:AddState('S' .. i, string.rep('<', 225000)); done = i end", -1},
        {"many small values", "for i = 1, 200000 do gs:AddState('M', '&'); done = i end", -1},
        {"many small states", "for i = 1, 200000 do gs:AddState('s' .. i, ''); done = i end", -1},
    };
    // The third case's value just fits: as many quotes as 1 MiB holds beside
    // the element's markup.
    const std::string fits = std::to_string((kMaxStateBytes - StateElementBytes(1, 0)) / 6);
    for (const Case& c : cases) {
        reports.clear();
        const std::string script = *c.script ? c.script : "gs:AddState('Q', string.rep('\"', " + fits + ")); done = 1";
        sm().DoString("gs = GM:GetCurrPlayer():GetGameState(); gs:Clear(); done = 0\n" + script);
        const int done = std::stoi(Global("done"));
        CGameState* gs = gm->GetPlayer("Ann")->GetGameState();
        if (!*c.script) {
            EXPECT_TRUE(reports.empty()) << c.what;
            EXPECT_EQ(1, done);
        } else {
            ASSERT_EQ(1u, reports.size()) << c.what;
            EXPECT_NE(std::string::npos, reports[0].find("refused")) << reports[0];
            if (c.done >= 0) {
                EXPECT_EQ(c.done, done) << c.what;
            } else {
                EXPECT_GT(done, 0) << c.what;
            }
        }
        for (const auto& [name, rec] : gs->GetRecords()) EXPECT_LE(rec.OwnFileBytes(), kMaxStateBytes) << c.what;
        EXPECT_LE(gs->FileBytes(), kMaxStoreBytes) << c.what;
        const auto stored = gs->GetStateList();
        ASSERT_TRUE(gm->SavePlayers()) << c.what << ": " << gm->GetSaveProblem();
        EXPECT_LE(fs::file_size(StateFile("Ann")), kMaxProfileFileBytes);
        gm = Reload();
        EXPECT_EQ("", gm->last_players_load_result_) << c.what;
        ASSERT_NE(nullptr, gm->GetPlayer("Ann")) << c.what;
        EXPECT_TRUE(stored == gm->GetPlayer("Ann")->GetGameState()->GetStateList()) << c.what;
    }
}
