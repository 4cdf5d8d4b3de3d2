// Which folder's list names the current profile at a start that reads both:
// the one written last, told by the counts each list keeps of its own
// writes and of the other's it saw; lists of earlier versions, which keep
// none, leave this folder's list believed.
#include "src/Base/ProfileStore/StoreCurrent.h"

#include <gtest/gtest.h>

using profilestore::CurrentOfLists;
using profilestore::ListOrder;
using profilestore::ListOrderUnknown;

namespace {

ListOrder Old()
{
    return ListOrder();
}

ListOrder Written(uint64_t written)
{
    ListOrder o;
    o.known = true;
    o.written = written;
    return o;
}

ListOrder Saw(uint64_t written, uint64_t saw)
{
    ListOrder o = Written(written);
    o.sawKnown = true;
    o.saw = saw;
    return o;
}

struct Case {
    const char* story;
    ListOrder here;
    ListOrder other;
    bool otherWins;
    bool unknown = false; // neither can say which was written last
};

} // namespace

TEST(StoreCurrent, TheListWrittenLastNamesTheCurrentProfile)
{
    const Case cases[] = {
        {"both of earlier versions", Old(), Old(), false},
        {"the other of an earlier version", Saw(4, 2), Old(), false},
        {"the other written since this one saw it (a choice in the fallback while the usual drive was away)", Saw(5, 2),
         Saw(3, 0), true},
        {"the other as this one saw it", Saw(5, 3), Saw(3, 4), false},
        {"the other saw this list as it is, this one never saw the other", Written(5), Saw(3, 5), true},
        {"the other saw an older write of this list", Written(5), Saw(3, 4), false},
        {"neither saw the other", Written(5), Written(3), false, true},
        {"two games at once, the other saved after seeing this one's choice", Saw(6, 3), Saw(4, 6), true},
        {"the same, this one saved again after seeing the other", Saw(7, 4), Saw(4, 6), false},
        {"this one of an earlier version, the other saw it so", Old(), Saw(3, 0), true},
        {"this one of an earlier version, written over since the other saw it counted", Old(), Saw(3, 2), false},
        {"the other saw nothing of it, written by an earlier version", Old(), Written(3), false},
        {"no list here yet, the other saw none", Old(), Saw(1, 0), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.unknown, ListOrderUnknown(c.here, c.other)) << c.story;
        EXPECT_EQ(c.otherWins ? "Bea" : "Ann", CurrentOfLists(c.here, "Ann", c.other, "Bea")) << c.story;
        // No profile current there, or not offered here: this folder's stays.
        EXPECT_EQ("Ann", CurrentOfLists(c.here, "Ann", c.other, "")) << c.story;
        // None current here: the other's when its list is newer, or when
        // this one says nothing of its order (none here, or an earlier
        // version's): the only choice known.
        EXPECT_EQ(c.otherWins || !c.here.known ? "Bea" : "", CurrentOfLists(c.here, "", c.other, "Bea")) << c.story;
    }
}
