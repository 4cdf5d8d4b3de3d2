// Reading numbers and flags from data files and writing them back. Every
// conversion uses the "C" locale, so a file reads the same on every machine.
#pragma once

#include <string>

// A number read as a text stream reads it (leading blanks skipped, reading
// stops at the first character that does not fit; 0 when nothing fits). When
// the first "d" of the text is its last character, the number before it is
// degrees and the result is in radians ("90d" gives 1.5707963).
float StringToFloat(const std::string& text);

// "true" and "false" as words; any other text is read as a number, true when
// it is not 0 (false when nothing can be read).
bool StringToBool(const std::string& text);

// The default text-stream form of a number ("0.5", "1", "1e+06").
std::string FloatToString(float value);
// "1" and "0".
inline const char* BoolToString(bool value)
{
    return value ? "1" : "0";
}
