// The checksum that guards the profile list and the state files against
// damage: a sum over the bytes of one element's text as our XML writer
// produces it.
#pragma once

#include "src/Extended/XMLDocument.h"

#include <cstdint>
#include <string>

// Each byte taken as signed 8-bit is added; whenever the sum exceeds 256,
// 256 is taken off. There is no lower bound: bytes of 128 and above make
// the sum fall, and it may become negative.
int32_t ChecksumOfText(const std::string& bytes);

// The checksum of the element's text written at indent level zero; -1 for no
// element.
int32_t ComputeElementChecksum(const XMLDocument::XMLElement* element);

// True when the root's last child named `elementName` does not match the
// "Value" of the root's last "Checksum" child (-1 when there is none). A
// "Value" that is no decimal integer never matches.
bool CheckElementChecksum(const XMLDocument::XMLElement* root, const std::string& elementName);

// The last child of that name, or null.
XMLDocument::ElementRef FindLastChild(const XMLDocument::XMLElement* parent, const std::string& name);
