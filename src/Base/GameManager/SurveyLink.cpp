/*
 * Keeps a play-time countdown for a survey reminder in a small "key=value" file. The constructor
 * reads that file, decides whether today falls in the window before the end day, and saves at
 * once. While in the window, Update counts play time down and saves every kSaveInterval seconds.
 * The destructor saves one last time and opens the URL when the countdown has run out.
 */
#include "src/Base/GameManager/SurveyLink.h"

#include "framework/HtmlLog.h"
#include "framework/Utility.h"
#include "platform/File.h"
#include "src/Extended/StringConvert.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>

namespace {

// Small "key=value" lines; anything else is skipped.
std::map<std::string, std::string> ReadKeyValues(const std::string& path, bool* exists)
{
    std::map<std::string, std::string> values;
    std::string data;
    *exists = platform::ReadFile(path, &data, 4096) == platform::FileStatus::Ok;
    std::istringstream in(data);
    std::string line;
    while (std::getline(in, line)) {
        std::string::size_type eq = line.find('=');
        // Splits at the first '=', so "ttl=1=2" gives "1=2"; a repeated key keeps its last value.
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

bool ParseDay(const std::string& text, long* day)
{
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Trailing characters, as in "12x", reject the whole text.
    if (*end) return false;
    *day = v;
    return true;
}

std::string FirstWordOfFile(const std::string& path)
{
    std::string data;
    if (platform::ReadFile(path, &data, 4096) != platform::FileStatus::Ok) return std::string();
    // With no whitespace, end is npos and the whole data is returned.
    std::string::size_type end = data.find_first_of(" \t\r\n");
    return data.substr(0, end);
}

} // namespace

long SurveyLink::DayNumber(int year, int month, int day)
{
    // Days from 1970-01-01 (proleptic Gregorian), then the Julian day of that.
    long y = year - (month <= 2 ? 1 : 0);
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long mp = (month + 9) % 12;
    long doy = (153 * mp + 2) / 5 + day - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 2440588;
}

long SurveyLink::LocalDayNumber()
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return DayNumber(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

SurveyLink::SurveyLink(const std::string& saveFolder, const std::string& keyName, const std::string& url,
                       const std::string& endDay, DayClock today, UrlOpener opener)
    : m_url(url), m_endDay(endDay), m_opener(std::move(opener))
{
    if (!m_opener) m_opener = [](const std::string& u) { KelmFramework::OpenUrlInBrowser(u); };
    if (m_url.empty()) m_url = FirstWordOfFile("data/Links/surveyURL.txt");
    long end = 0;
    // Without a URL or a valid end day, IsDue stays false, and the empty m_path makes Update and
    // Save do nothing.
    if (m_url.empty() || !ParseDay(m_endDay, &end)) {
        m_endDay.clear();
        return;
    }
    m_today = today ? today() : LocalDayNumber();
    m_path = saveFolder + keyName + ".kv";
    bool exists = false;
    std::map<std::string, std::string> values = ReadKeyValues(m_path, &exists);
    long last = 0;
    if (!exists) {
        last = m_today;
        values["ttl"] = FloatToString(kFirstCountdown);
    } else if (!ParseDay(values["lsd"], &last)) {
        return;
    }
    long elapsed = m_today - last;
    long remaining = end - m_today;
    // For example, end 100 and today 80 give remaining 20, which is in the window; a today before
    // the last run makes elapsed negative.
    m_inWindow = elapsed >= 0 && remaining > 0 && remaining <= kWindowDays;
    // Outside the window the stored countdown is kept for a later run.
    m_secondsLeft = StringToFloat(values["ttl"]);
    // This also catches NaN from an unreadable "ttl".
    if (!(m_secondsLeft >= 0)) m_secondsLeft = 0;
    Save();
}

SurveyLink::~SurveyLink()
{
    if (!m_path.empty()) Save();
    if (IsDue()) m_opener(m_url);
}

void SurveyLink::Update(float dt)
{
    if (m_path.empty() || !m_inWindow) return;
    m_secondsLeft = m_secondsLeft - dt > 0 ? m_secondsLeft - dt : 0.0f;
    m_sinceSave += dt;
    if (m_sinceSave >= kSaveInterval) Save();
}

bool SurveyLink::IsDue() const
{
    return !m_endDay.empty() && m_inWindow && m_secondsLeft <= 0;
}

bool SurveyLink::Save()
{
    m_sinceSave = 0;
    if (m_path.empty()) return false;
    std::string text = "lsd=" + std::to_string(m_today) + "\nttl=" + FloatToString(m_secondsLeft) + "\n";
    if (platform::WriteFileAtomically(m_path, text, 0600)) return true;
    KelmFramework::HtmlLog::Instance().Error("Couldn't write the survey countdown \"" + m_path + "\"");
    return false;
}
