// A reminder that opens a survey web page once the player has played for a
// while within the last days before an end day. Its countdown survives between
// runs in a small key-value file in the save folder ("lsd": the day of the
// last run, "ttl": seconds of play left), written when the reminder ends and
// at most once a minute while it counts. The game itself holds none.
#pragma once

#include <functional>
#include <string>

class SurveyLink {
public:
    // Days are Julian day numbers of local calendar dates.
    using DayClock = std::function<long()>;
    using UrlOpener = std::function<void(const std::string&)>;

    static constexpr float kFirstCountdown = 3900.0f; // 65 minutes of play
    static constexpr int kWindowDays = 30;
    static constexpr float kSaveInterval = 60.0f;

    // keyName names the file ("<saveFolder><keyName>.kv"). An empty URL is
    // read from "data/Links/surveyURL.txt" (its first word); an empty end day
    // switches the reminder off.
    SurveyLink(const std::string& saveFolder, const std::string& keyName, const std::string& url,
               const std::string& endDay, DayClock today = DayClock(), UrlOpener opener = UrlOpener());
    // Saves the countdown and opens the page when it is due (http and https
    // addresses only).
    ~SurveyLink();
    SurveyLink(const SurveyLink&) = delete;
    SurveyLink& operator=(const SurveyLink&) = delete;

    // Counts play time down (not below 0).
    void Update(float dt);
    // Inside the window before the end day, with no play time left.
    bool IsDue() const;
    float GetSecondsLeft() const { return m_secondsLeft; }
    const std::string& GetUrl() const { return m_url; }
    // Writes the countdown now; false when the file cannot be written.
    bool Save();

    // Today's local date as a Julian day number.
    static long LocalDayNumber();
    // The Julian day number of a Gregorian date.
    static long DayNumber(int year, int month, int day);

private:
    std::string m_path;
    std::string m_url;
    std::string m_endDay;
    float m_secondsLeft = 0;
    float m_sinceSave = 0;
    bool m_inWindow = false;
    long m_today = 0;
    UrlOpener m_opener;
};
