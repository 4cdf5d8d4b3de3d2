#include "src/Extended/StringConvert.h"

#include <locale>
#include <sstream>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

double ReadNumber(const std::string& text, bool* ok)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    *ok = !in.fail();
    return *ok ? value : 0;
}

} // namespace

float StringToFloat(const std::string& text)
{
    size_t d = text.find('d');
    bool degrees = d != std::string::npos && d + 1 == text.size();
    // Read as a float: a number out of range gives the largest float of its
    // sign, as the stream stores it, never an overflowing conversion.
    std::istringstream in(degrees ? text.substr(0, d) : text);
    in.imbue(std::locale::classic());
    float value = 0;
    in >> value;
    return degrees ? value * kDegreesToRadians : value;
}

bool StringToBool(const std::string& text)
{
    if (text == "true") return true;
    if (text == "false") return false;
    bool ok = false;
    return ReadNumber(text, &ok) != 0;
}

std::string FloatToString(float value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}
