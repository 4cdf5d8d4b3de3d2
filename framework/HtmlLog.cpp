#include "framework/HtmlLog.h"

#include "framework/Utility.h"
#include "platform/File.h"

#include <cstdio>
#include <vector>

namespace KelmFramework {

const char* const HtmlLog::kFooter = "</TBODY></TABLE></FONT><FONT color=\"#999999\"></P></FONT></body></html>";
const char* const HtmlLog::kStartMarker = "<P><FONT color=\"black\" size=\"2\">Computername: ";

namespace {

const char* const kHead =
    "<html>\n"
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
    m_document.clear();
    m_footer.clear();
}

std::tm HtmlLog::Now() const
{
    if (m_clock) return m_clock();
    std::time_t t = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&t, &tmv);
    return tmv;
}

std::string HtmlLog::Escape(const std::string& text) { return EscapeMarkup(text); }

std::string HtmlLog::FormatDate(const std::tm& t)
{
    return Two(t.tm_mday) + "." + Two(t.tm_mon + 1) + "." + IntToString(t.tm_year + 1900) + ", " + Two(t.tm_hour) +
           ":" + Two(t.tm_min);
}

std::string HtmlLog::FormatTime(const std::tm& t) { return Two(t.tm_hour) + ":" + Two(t.tm_min) + ":" + Two(t.tm_sec); }

void HtmlLog::WriteHeader()
{
    // 1. The old page, split into lines that keep their line ends.
    std::vector<std::string> lines;
    int starts = 0;
    std::string old;
    if (!m_path.empty() && platform::ReadFile(platform::DataPath(m_path), &old) == platform::FileStatus::Ok) {
        size_t pos = 0;
        while (pos < old.size()) {
            size_t nl = old.find('\n', pos);
            size_t end = nl == std::string::npos ? old.size() : nl + 1;
            lines.push_back(old.substr(pos, end - pos));
            if (lines.back().find(kStartMarker) != std::string::npos) ++starts;
            pos = end;
        }
    }

    // 2.-4. Head, then the lines of the latest earlier starts.
    m_document = kHead;
    if (starts > 0) {
        // The last line normally is the footer alone. A page cut short by a
        // crash ends with something else, which is kept (minus any footer text).
        int last = int(lines.size()) - 1;
        std::string tail = lines.empty() ? std::string() : lines.back();
        if (tail == kFooter) {
            --last;
        } else if (EndsWith(tail, kFooter)) {
            lines.back() = tail.substr(0, tail.size() - std::string(kFooter).size());
        }
        int first = kHeadLines;
        int found = 0;
        for (int i = last; i >= kHeadLines; --i) {
            if (lines[size_t(i)].find(kStartMarker) == std::string::npos) continue;
            if (++found == kKeptStarts) {
                // Two lines above: the line that opens that block's row.
                first = i - 2 < kHeadLines ? kHeadLines : i - 2;
                break;
            }
        }
        for (int i = first; i <= last; ++i) m_document += lines[size_t(i)];
        if (!m_document.empty() && m_document.back() != '\n') m_document += '\n';
    }

    // 5.-6. This start's block and the footer.
    const SystemDescription d = m_describe ? m_describe() : DescribeSystem();
    m_document += StartBlock(FormatDate(Now()), d);
    m_footer = kFooter;

    // 7. The whole page anew, atomically: a kill while it is written must not
    // lose the earlier starts.
    if (!m_path.empty()) platform::WriteFileAtomically(platform::DataPath(m_path), m_document + m_footer);
}

void HtmlLog::WriteRow(const std::string& text)
{
    if (m_path.empty()) return;
    std::string row = "<TR>\n"
                      "\t<TD width=\"12\" height=\"8\" valign=\"TOP\"><FONT color=\"#999999\" size=\"2\">\n";
    row += FormatTime(Now()) + ":  " + "\t\t</FONT></TD>\t<TD width=\"1800\" height=\"8\"><FONT size=\"2\">\n";
    row += "\t<FONT color=\"black\" size=\"2\">\n";
    row += text + "\t</FONT></TD>\n";
    row += "</TR>\n";

    // Over the footer only when the file really ends with it; otherwise the
    // row goes behind whatever is there and the footer follows it.
    platform::ReplaceTrailer(platform::DataPath(m_path), m_footer, row + m_footer);
}

void HtmlLog::WriteLevel(const char* label, const std::string& message) { WriteRow(label + Escape(message)); }

void HtmlLog::Info(const std::string& message) { WriteLevel(kInfoLabel, message); }
void HtmlLog::Debug(const std::string& message) { WriteLevel(kDebugLabel, message); }
void HtmlLog::Error(const std::string& message) { WriteLevel(kErrorLabel, message); }
void HtmlLog::Warning(const std::string& message) { WriteLevel(kWarningLabel, message); }

std::string IntToString(int value) { return std::to_string(value); }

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
