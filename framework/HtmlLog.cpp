#include "framework/HtmlLog.h"

#include "framework/Utility.h"
#include "platform/File.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace KelmFramework {

const char* const HtmlLog::kFooter = "</TBODY></TABLE></FONT><FONT color=\"#999999\"></P></FONT></body></html>";
const char* const HtmlLog::kStartMarker = "<P><FONT color=\"black\" size=\"2\">Computername: ";

namespace {

const char* const kHead = "<html>\n"
                          "<head>\n"
                          "<title>Game log</title></head>\n"
                          "<body>\n"
                          "\t\t<P><FONT face=\"Arial\" color=\"#999999\">\n"
                          "\t\t\t<TABLE id=\"Table1\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\">\n"
                          "\t\t\t\t<TBODY>\n";
const int kHeadLines = 7;
const int kKeptStarts = 5;

const char* const kInfoLabel = "\t\t<STRONG><FONT color=\"black\">Info:</FONT>\n\t\t</STRONG></FONT>";
const char* const kDebugLabel = "\t\t<STRONG><FONT color=\"green\">Debug:</FONT>\n\t\t</STRONG></FONT>";
const char* const kErrorLabel = "\t\t<STRONG><FONT color=\"red\">Error:</FONT>\n\t\t</STRONG></FONT>";
const char* const kWarningLabel = "\t\t<STRONG><FONT color=\"blue\">Warning:</FONT>\n\t\t</STRONG></FONT>";

std::string Two(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string Row(const char* open, const std::string& text)
{
    return std::string(open) + "\t\t\t\t<TD width=\"96\" colSpan=\"2\" height=\"1\">\n" +
           "\t\t\t\t\t<P><FONT color=\"black\" size=\"2\">" + text + "</FONT></P>\n" + "\t\t\t\t</TD>\n";
}

std::string StartBlock(const std::string& date, const SystemDescription& d)
{
    const std::string sep(224, '-');
    std::string b;
    b += "\t\t\t\t\t<TR>\n";
    b += "\t\t\t\t\t\t<TD colSpan=\"2\" height=\"19\"><FONT color=\"#999999\" size=\"2\">" + sep + "</FONT>\n";
    b += "\t\t\t</TD></TR>\n";
    b += "\t\t\t<TR>\n";
    b += "\t\t\t\t<TD width=\"96\" colSpan=\"2\" height=\"1\">\n";
    b += "\t\t\t\t\t<P><STRONG><FONT color=\"black\" size=\"2\">" + date + "</FONT></STRONG></P>\n";
    b += "\t\t\t\t</TD>\n";
    b += "\t\t\t</TR>\n";
    b += "\t\t\t\t\t<TR>\n";
    b += "\t\t\t\t\t\t<TD colSpan=\"2\" height=\"19\"><FONT color=\"#999999\" size=\"2\">" + sep + "</FONT>\n";
    b += "\t\t\t</TD></TR>\n";
    b += "\t\t\t<TR>\n";
    b += "\t\t\t\t<TD width=\"96\" colSpan=\"2\" height=\"1\">\n";
    b += std::string("\t\t\t\t\t") + HtmlLog::kStartMarker + HtmlLog::Escape(d.computerName) + "</FONT></P>\n";
    b += "\t\t\t\t</TD>\n";
    b += "\t\t\t</TR>\n";
    b += Row("\t\t\t<TR>\n", "OS: " + HtmlLog::Escape(d.os));
    b += "\t\t\t</TR>\n";
    b += Row("\t\t\t<TR>\n", "Language: " + HtmlLog::Escape(d.language));
    b += "</TR>\n";
    b += Row("\t\t\t<TR>\n", "Processor: " + HtmlLog::Escape(d.processor));
    b += "</TR>\n";
    b += Row("\t\t\t<TR>\n", "Video: " + HtmlLog::Escape(d.video));
    b += "\t\t\t</TR>\n";
    b += "\t\t\t<TR>\n";
    b += "\t\t\t\t<TD colSpan=\"2\" height=\"1\">\n";
    b += "\t\t\t\t\t<P><FONT color=\"black\" size=\"2\">Memory status: " + HtmlLog::Escape(d.memory) +
         "\t\t\t\t\t</FONT></P>\n";
    b += "\t\t\t\t</TD>\n";
    b += "\t\t\t</TR>\n";
    b += "\t\t\t<TR>\n";
    b += "\t\t\t\t<TD colSpan=\"2\" height=\"17\"><FONT color=\"#999999\" size=\"2\">" + sep + "</FONT>\n";
    b += "\t\t\t\t</TD>\n";
    b += "\t\t\t</TR>\n";
    return b;
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

HtmlLog& HtmlLog::Instance()
{
    static HtmlLog log;
    return log;
}

void HtmlLog::Reset()
{
    m_path.clear();
    m_footer.clear();
    m_lastText.clear();
    m_lastRow.clear();
    m_repeats = 0;
    m_runBytes = 0;
    m_capped = false;
}

std::tm HtmlLog::Now() const
{
    if (m_clock) return m_clock();
    std::time_t t = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&t, &tmv);
    return tmv;
}

std::string HtmlLog::Escape(const std::string& text)
{
    return EscapeMarkup(text);
}

std::string HtmlLog::FormatDate(const std::tm& t)
{
    return Two(t.tm_mday) + "." + Two(t.tm_mon + 1) + "." + IntToString(t.tm_year + 1900) + ", " + Two(t.tm_hour) +
           ":" + Two(t.tm_min);
}

std::string HtmlLog::FormatTime(const std::tm& t)
{
    return Two(t.tm_hour) + ":" + Two(t.tm_min) + ":" + Two(t.tm_sec);
}

namespace {

// Where a row starts: an entry row, or the first line of a start block.
bool StartsRow(const std::string& line)
{
    return line == "<TR>\n" || line == "\t\t\t\t\t<TR>\n";
}

} // namespace

void HtmlLog::WriteHeader()
{
    m_lastText.clear();
    m_lastRow.clear();
    m_repeats = 0;
    m_runBytes = 0;
    m_capped = false;

    // 1. The end of the old page, split into lines that keep their line ends.
    // Only what can be kept is read: a huge page costs no more than a small one.
    std::vector<std::string> lines;
    int starts = 0;
    std::string old;
    uint64_t oldSize = 0;
    const uint64_t readBytes = kMaxKeptBytes + std::string(kFooter).size() + 4096;
    if (!m_path.empty() &&
        platform::ReadFileTail(platform::DataPath(m_path), readBytes, &old, &oldSize) == platform::FileStatus::Ok) {
        size_t pos = 0;
        while (pos < old.size()) {
            size_t nl = old.find('\n', pos);
            size_t end = nl == std::string::npos ? old.size() : nl + 1;
            lines.push_back(old.substr(pos, end - pos));
            if (lines.back().find(kStartMarker) != std::string::npos) ++starts;
            pos = end;
        }
        old.clear();
    }
    // When only the end was read, its first line is a piece and there is no
    // head: rows begin at the first row boundary.
    const bool cut = oldSize > readBytes;
    int firstLine = kHeadLines;
    if (cut) {
        firstLine = int(lines.size());
        for (size_t i = 1; i < lines.size(); ++i)
            if (StartsRow(lines[i])) {
                firstLine = int(i);
                break;
            }
    }

    // 2.-4. Head, then the lines of the latest earlier starts.
    std::string document = kHead;
    // A cut page is one of ours that grew large: its newest rows are kept even
    // when its start block lies before the part read.
    if (starts > 0 || (cut && firstLine < int(lines.size()))) {
        // The last line normally is the footer alone. A page cut short by a
        // crash ends with something else, which is kept (minus any footer text).
        int last = int(lines.size()) - 1;
        std::string tail = lines.empty() ? std::string() : lines.back();
        if (tail == kFooter) {
            --last;
        } else if (EndsWith(tail, kFooter)) {
            lines.back() = tail.substr(0, tail.size() - std::string(kFooter).size());
        }
        int first = firstLine;
        int found = 0;
        for (int i = last; i >= firstLine; --i) {
            if (lines[size_t(i)].find(kStartMarker) == std::string::npos) continue;
            if (++found == kKeptStarts) {
                // Two lines above: the line that opens that block's row.
                first = i - 2 < firstLine ? firstLine : i - 2;
                break;
            }
        }
        // The history is capped in bytes too: the oldest rows go first.
        uint64_t kept = 0;
        for (int i = first; i <= last; ++i) kept += lines[size_t(i)].size();
        while (kept > kMaxKeptBytes && first <= last) {
            kept -= lines[size_t(first)].size();
            ++first;
            while (first <= last && !StartsRow(lines[size_t(first)])) {
                kept -= lines[size_t(first)].size();
                ++first;
            }
        }
        for (int i = first; i <= last; ++i) document += lines[size_t(i)];
        if (document.back() != '\n') document += '\n';
    }
    lines.clear();

    // 5.-6. This start's block and the footer.
    const SystemDescription d = m_describe ? m_describe() : DescribeSystem();
    document += StartBlock(FormatDate(Now()), d);
    m_footer = kFooter;

    // 7. The whole page anew, atomically: a kill while it is written must not
    // lose the earlier starts.
    if (!m_path.empty()) platform::WriteFileAtomically(platform::DataPath(m_path), document + m_footer);
}

std::string HtmlLog::BuildRow(const std::string& time, const std::string& text)
{
    std::string row = "<TR>\n"
                      "\t<TD width=\"12\" height=\"8\" valign=\"TOP\"><FONT color=\"#999999\" size=\"2\">\n";
    row += time + ":  " + "\t\t</FONT></TD>\t<TD width=\"1800\" height=\"8\"><FONT size=\"2\">\n";
    row += "\t<FONT color=\"black\" size=\"2\">\n";
    row += text + "\t</FONT></TD>\n";
    row += "</TR>\n";
    return row;
}

void HtmlLog::WriteRow(const std::string& text)
{
    // The quit's backstop writes its last line from its own thread. A writer
    // stuck in the file for seconds is not waited for longer.
    static std::timed_mutex rows;
    const std::unique_lock<std::timed_mutex> lock(rows, std::chrono::seconds(2));
    if (!lock.owns_lock() || m_path.empty()) return;
    const std::string path = platform::DataPath(m_path);
    const std::string now = FormatTime(Now());
    // The same entry again (a script error in every frame): the last row
    // counts it instead of a new row each time.
    if (!m_lastRow.empty() && text == m_lastText) {
        ++m_repeats;
        std::string row =
            BuildRow(m_lastTime, text + " (repeated " + std::to_string(m_repeats) + " times, last at " + now + ")");
        if (platform::ReplaceTrailer(path, m_lastRow + m_footer, row + m_footer)) m_lastRow = row;
        return;
    }
    if (m_capped) return;
    std::string row = BuildRow(now, text);
    if (m_runBytes + row.size() > kMaxRunBytes) {
        // One start may not grow the page without end: say so once, then stop.
        m_capped = true;
        row = BuildRow(now, std::string(kWarningLabel) + "The game log is full; later entries are left out.");
        m_lastRow.clear();
        platform::ReplaceTrailer(path, m_footer, row + m_footer);
        return;
    }
    // Over the footer only when the file really ends with it; otherwise the
    // row goes behind whatever is there and the footer follows it.
    if (platform::ReplaceTrailer(path, m_footer, row + m_footer)) {
        m_runBytes += row.size();
        m_lastRow = row;
        m_lastText = text;
        m_lastTime = now;
        m_repeats = 1;
    }
}

void HtmlLog::WriteLevel(const char* label, const std::string& message)
{
    WriteRow(label + Escape(message));
}

void HtmlLog::Info(const std::string& message)
{
    WriteLevel(kInfoLabel, message);
}
void HtmlLog::Debug(const std::string& message)
{
    WriteLevel(kDebugLabel, message);
}
void HtmlLog::Error(const std::string& message)
{
    WriteLevel(kErrorLabel, message);
}
void HtmlLog::Warning(const std::string& message)
{
    WriteLevel(kWarningLabel, message);
}

std::string IntToString(int value)
{
    return std::to_string(value);
}

std::string IntToHexString(uint32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(value));
    return buf;
}

uint32_t HexStringToInt(const std::string& text)
{
    uint32_t result = 0;
    for (unsigned char ch : text) {
        int c = ch;
        if (c > 96) c -= 39;
        if (c > 64) c -= 7;
        c -= 48;
        if (c > 15) c = 15;
        if (c < 0) c = 0;
        result = (result << 4) + uint32_t(c);
    }
    return result;
}

} // namespace KelmFramework
