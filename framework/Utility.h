// Text splitting and opening a web address.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace KelmFramework {

// Removes leading and trailing spaces and collapses every run of spaces into
// one. Only the space character counts; tabs and line breaks stay.
void TrimAndCollapseSpaces(std::string& text);

// Splits the trimmed text at every character of the delimiter set. Always one
// piece more than delimiters found: adjacent delimiters give empty pieces.
std::vector<std::string> ExplodeString(const std::string& delimiters, const std::string& text);

// Splits the trimmed text after the earliest delimiter string (the longer one
// on a tie); each piece keeps its delimiter at its end, so the pieces joined
// give the trimmed text back. Empty delimiters are skipped.
std::vector<std::string> ExplodeStringMulti(const std::string& text, const std::vector<std::string>& delimiters);

// The text with "&", "<", ">" and '"' written as the entities HTML and XML
// share; every other byte as it is.
std::string EscapeMarkup(const std::string& text);
// The length of EscapeMarkup (text), counted without building it.
std::size_t EscapedMarkupBytes(const std::string& text);

// Opens an http or https address in the desktop's browser; anything else is
// refused. Failures go to the game log.
void OpenUrlInBrowser(const std::string& url);

} // namespace KelmFramework
