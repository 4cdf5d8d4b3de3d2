// Files: the application folder, attached packs, the open folder search, the
// settings file and the engine log (Resource.cpp).
#pragma once

#include <string>
#include <vector>

struct ResourceState {
    static constexpr int kPathMax = 260; // fixed path buffers: 259 characters + terminator
    struct Pack;                         // an attached pack (Resource.cpp)
    struct Search;                       // a folder search under way (Resource.cpp)
    char appFolder[kPathMax] = {};       // folder of the program, trailing '/'
    char pathBuffer[kPathMax] = {};
    char settingsText[256] = {};
    std::vector<Pack*> packs; // owned; oldest first, so searched from the back
    Search* search = nullptr; // owned
    // Save paths: no data-path length limit (the save folder can be deep).
    std::string settingsFile;
    std::string logFile;
};
