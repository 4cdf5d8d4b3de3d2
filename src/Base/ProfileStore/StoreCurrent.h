// Which save folder's list says which profile is current, when a start
// reads two. The profile the player chose or played last is current again,
// whichever folder the game saved in then; no clock can order the lists
// (the player's clock may be wrong), so each list counts its own writes and
// notes how many writes of the other folder's list it had read when it was
// written.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace profilestore {

// What a list says of its place among the writes of both folders' lists.
// A list of an earlier version says nothing (`known` false).
struct ListOrder {
    bool known = false;
    uint64_t written = 0; // writes of this list
    // Writes of the other folder's list read when this one was written (0:
    // it had none); unknown when it could not be read then.
    bool sawKnown = false;
    uint64_t saw = 0;
};

// What a list holds of its order: its writes, and per other folder (by its
// place, PlaceOf) the writes of that folder's list it had read when it was
// written.
struct ListMarks {
    bool known = false;
    uint64_t written = 0;
    std::map<std::string, uint64_t> saw;
};

// The list's order toward the folder at that place.
ListOrder OrderToward(const ListMarks& list, const std::string& place);

// The attributes of a list's root element that hold its order.
extern const char* const kListWritten;
extern const char* const kListSaw;

// Whether the other folder's list was written after this folder's: it was
// when its writes changed since this list saw them, or (this list having
// seen nothing of it) when it saw this list as it is. Lists that say
// nothing of their order keep the old rule: this folder's list is believed.
bool OtherListIsNewer(const ListOrder& here, const ListOrder& other);

// Whether neither list saw the other (each written while the other's folder
// could not be read): which was written last cannot be known.
bool ListOrderUnknown(const ListOrder& here, const ListOrder& other);

// The profile to make current: the other folder's current profile (by the
// name it goes by here, `otherCurrent`; "" when none or not offered here)
// when its list is newer, or when this folder's list names none and says
// nothing of its order (there is none); else this folder's.
std::string CurrentOfLists(const ListOrder& here, const std::string& hereCurrent, const ListOrder& other,
                           const std::string& otherCurrent);

} // namespace profilestore
