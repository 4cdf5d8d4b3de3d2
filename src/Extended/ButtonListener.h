// The interface through which buttons and texts report to their screen, by
// the button's name. Buttons report only while the listener allows input.
#pragma once

#include <string>

namespace KelmFramework {

class CButtonListener {
public:
    virtual ~CButtonListener() = default;
    virtual void ButtonPress(const std::string& name) {}
    virtual void ButtonRelease(const std::string& name) {}
    virtual void ButtonMouseEnter(const std::string& name) {}
    virtual void ButtonMouseLeave(const std::string& name) {}

    void SetAllowInput(bool allow) { m_inputAllowed = allow; }
    bool IsInputAllowed() const { return m_inputAllowed; }

private:
    bool m_inputAllowed = true;
};

} // namespace KelmFramework

using KelmFramework::CButtonListener;
