// The game log "Log.html": a page with one table that a player can open in a
// browser and send in with a problem report.
//
// Each program start adds a block with the date and a description of the
// machine; each entry adds one row with the time, a coloured level label and
// the message. The file is a complete page after every write: a new row
// overwrites the closing footer and writes it again behind itself. The blocks
// of the five previous starts stay (the oldest without its date rows), up to
// a byte limit. An entry equal to the one before is counted in that row
// instead of written again. The page is replaced atomically at each start.
//
// Every text that comes from outside (messages, machine description) is
// HTML-escaped, so nothing in a message can break the page or pass for a
// start block.
#pragma once

#include "framework/SystemInformation.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace KelmFramework {

class HtmlLog {
public:
    static HtmlLog& Instance();

    void SetFileName(const std::string& path) { m_path = path; }
    const std::string& GetFileName() const { return m_path; }
    // Starts the log of this program start: keeps the recent earlier starts,
    // adds the date and machine block and the footer. Called once, right
    // after SetFileName.
    void WriteHeader();

    void Info(const std::string& message);
    void Debug(const std::string& message);
    void Error(const std::string& message);
    void Warning(const std::string& message);

    // Writes one entry row; text is HTML (the level operations build it from
    // the label and the escaped message). Dropped while no file can be opened.
    void WriteRow(const std::string& text);

    // The closing text of the page; empty until WriteHeader.
    const std::string& GetFooter() const { return m_footer; }

    // Tests: replace the local clock and the machine description, and forget
    // the file and footer.
    void SetClock(std::function<std::tm()> clock) { m_clock = std::move(clock); }
    void SetSystemDescriber(std::function<SystemDescription()> describe) { m_describe = std::move(describe); }
    void Reset();

    static std::string Escape(const std::string& text);
    // "DD.MM.YYYY, HH:MM" and "HH:MM:SS".
    static std::string FormatDate(const std::tm& t);
    static std::string FormatTime(const std::tm& t);
    static const char* const kFooter;
    // At most this much of earlier starts is kept (besides at most five
    // starts), and one start writes at most kMaxRunBytes of rows.
    static constexpr uint64_t kMaxKeptBytes = 1u << 20;
    static constexpr uint64_t kMaxRunBytes = 4u << 20;
    // The text that opens a start block's computer-name row; a message can
    // never contain it, since its "<" would be escaped.
    static const char* const kStartMarker;

private:
    HtmlLog() = default;
    void WriteLevel(const char* label, const std::string& message);
    std::tm Now() const;

    static std::string BuildRow(const std::string& time, const std::string& text);

    std::string m_path;
    std::string m_footer;
    // The last row written, to count repeats of the same entry in it.
    std::string m_lastText, m_lastRow, m_lastTime;
    int m_repeats = 0;
    uint64_t m_runBytes = 0; // rows written since WriteHeader
    bool m_capped = false;
    std::function<std::tm()> m_clock;
    std::function<SystemDescription()> m_describe;
};

// Decimal text of a number.
std::string IntToString(int value);
// "0x" and exactly eight upper-case hexadecimal digits.
std::string IntToHexString(uint32_t value);
// Four bits per character from left to right; letters past "f"/"F" (and "x")
// count as 15, characters below "0" as 0; only the last eight digits survive.
uint32_t HexStringToInt(const std::string& text);

} // namespace KelmFramework
