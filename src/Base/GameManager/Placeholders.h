// Texts for the player with placeholders ("{folder}") filled in.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The text with every occurrence of each placeholder replaced by its value.
// One pass from the left: a value is never searched for placeholders again,
// so a folder named "{new}" stays as it is; at one place the first listed
// placeholder that matches wins. Empty placeholders are ignored.
std::string FillPlaceholders(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values);
