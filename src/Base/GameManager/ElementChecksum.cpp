/*
 * Computes and checks a byte-sum checksum of an XML element's text. ChecksumOfText folds the
 * bytes, and ComputeElementChecksum applies it to one element. CheckElementChecksum compares the
 * sum of the root's last child of a given name with the "Value" of the root's last "Checksum"
 * child, returning true on a mismatch.
 */
#include "src/Base/GameManager/ElementChecksum.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

int32_t ChecksumOfText(const std::string& bytes)
{
    int32_t sum = 0;
    for (char c : bytes) {
        sum += static_cast<signed char>(c);
        // Only an upper cap applies: 250 plus a byte of 10 gives 260, which becomes 4, while a
        // byte 0xFF adds -1.
        if (sum > 256) sum -= 256;
    }
    return sum;
}

int32_t ComputeElementChecksum(const XMLDocument::XMLElement* element)
{
    return element ? ChecksumOfText(element->GetString()) : -1;
}

XMLDocument::ElementRef FindLastChild(const XMLDocument::XMLElement* parent, const std::string& name)
{
    XMLDocument::ElementRef found;
    if (!parent) return found;
    for (const XMLDocument::ElementRef& child : parent->ChildElements())
        if (child && child->GetName() == name) found = child;
    return found;
}

namespace {

// A decimal integer and nothing else (blanks around it allowed).
bool ParseInt32(const std::string& text, int64_t* out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    if (*end) return false;
    *out = v;
    return true;
}

} // namespace

bool CheckElementChecksum(const XMLDocument::XMLElement* root, const std::string& elementName)
{
    if (!root) return true;
    int64_t expected = -1;
    for (const XMLDocument::ElementRef& child : root->ChildElements()) {
        if (!child || child->GetName() != "Checksum" || !child->HasAttribute("Value")) continue;
        // A value that is no number can match no sum.
        if (!ParseInt32(child->GetAttribute("Value"), &expected)) expected = int64_t(INT32_MAX) + 1;
    }
    XMLDocument::ElementRef element = FindLastChild(root, elementName);
    return ComputeElementChecksum(element.get()) != expected;
}
