#include "src/Base/ProfileStore/StoreCurrent.h"

namespace profilestore {

const char* const kListWritten = "Written";
const char* const kListSaw = "Saw";

ListOrder OrderToward(const ListMarks& list, const std::string& place)
{
    ListOrder order;
    order.known = list.known;
    order.written = list.written;
    auto saw = list.saw.find(place);
    order.sawKnown = saw != list.saw.end();
    order.saw = order.sawKnown ? saw->second : 0;
    return order;
}

bool OtherListIsNewer(const ListOrder& here, const ListOrder& other)
{
    if (!other.known) return false;
    // This folder's list says nothing (an earlier version's, or none): the
    // other is newer when it saw it so; one that saw a count here was
    // written over since by an earlier version.
    if (!here.known) return other.sawKnown && other.saw == 0;
    if (here.sawKnown) return other.written != here.saw;
    return other.sawKnown && other.saw == here.written;
}

bool ListOrderUnknown(const ListOrder& here, const ListOrder& other)
{
    return here.known && other.known && !here.sawKnown && !other.sawKnown;
}

std::string CurrentOfLists(const ListOrder& here, const std::string& hereCurrent, const ListOrder& other,
                           const std::string& otherCurrent)
{
    if (otherCurrent.empty()) return hereCurrent;
    // No list here, or an earlier version's naming none: the other folder's
    // choice is the only one known.
    if (hereCurrent.empty() && !here.known) return otherCurrent;
    return OtherListIsNewer(here, other) ? otherCurrent : hereCurrent;
}

} // namespace profilestore
