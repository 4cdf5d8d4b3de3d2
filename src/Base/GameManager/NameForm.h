// Names that look the same are the same name: "Amélie" typed with the
// composed letter and "Amélie" written as "e" and a combining accent (as some
// systems write file names) are one profile.
#pragma once

#include <string>

// The text in the composed form for the Latin letters with combining marks
// (the canonical composition of Unicode, over the Latin blocks): every letter
// with marks that has a composed character becomes it, marks in their
// canonical order. Other characters stay as they are; text that is not
// valid UTF-8 is returned unchanged.
std::string ComposedForm(const std::string& text);

// What two names are compared by: the composed form, upper case (ASCII,
// Latin-1, Latin Extended-A and Additional, Greek, Cyrillic), as the file
// systems players use fold names.
std::string NameKey(const std::string& name);
