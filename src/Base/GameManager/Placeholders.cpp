/*
 * Builds the output in one scan from the left: at each position the pairs are tried in list order,
 * and the first non-empty match is copied as its value and skipped over.
 */
#include "src/Base/GameManager/Placeholders.h"

std::string FillPlaceholders(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::pair<std::string, std::string>* hit = nullptr;
        for (const auto& nv : values)
            if (!nv.first.empty() && text.compare(at, nv.first.size(), nv.first) == 0) {
                hit = &nv;
                break;
            }
        if (hit) {
            out += hit->second;
            at += hit->first.size();
        } else {
            // No placeholder starts here, so one byte passes through and an unmatched "{" stays as
            // it is.
            out += text[at++];
        }
    }
    return out;
}
