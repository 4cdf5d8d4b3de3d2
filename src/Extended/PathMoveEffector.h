// An effector that moves its parent along a path: a list of control points
// walked as a polyline, or smoothed into a clamped uniform B-spline and walked
// along its samples; open or cyclic, at a velocity that accelerates and can
// change gradually. The parameters come from the constructor or from a path
// file:
//
//     <Anything>
//       <PathMove PathSmoothType="1" IsCyclic="false" ConcatenateFirstAndLast="false"
//                 Resolution="50" Velocity="120" Acceleration="0" PolynomialDegree="3"/>
//       <Point x="0" y="0"/> <Point x="100" y="40"/> ...
//     </Anything>
//
// Elements are found by name at any depth; a "Point" takes the values of its
// first two attributes whatever their names.
#pragma once

#include "framework/Effector.h"
#include "framework/XMLParser.h"

#include <functional>
#include <string>
#include <vector>

struct PathPoint {
    float x = 0, y = 0;
};

// The seven path values with the defaults used for whatever a file leaves out.
struct PathMoveSettings {
    int smoothType = 0; // 0: walk the control points; any other: the smoothed points
    bool cyclic = false;
    bool concatenate = false; // close the smoothed curve through the first/last midpoint
    int resolution = 2;       // number of smoothed points
    float velocity = 0;       // pixels per second
    float acceleration = 0;   // added to the velocity per second
    int degree = 2;           // B-spline order
};

// Reads a path file. Bounds what a file can make it keep: at most kMaxPoints
// points; further ones are dropped with one log line.
class PathMoveParser : public KelmFramework::XMLParser {
public:
    static constexpr size_t kMaxPoints = 4096;

    explicit PathMoveParser(const std::string& fileName = std::string()) : m_fileName(fileName) {}

    void OnStartElement(const char* name, const char** attributes) override;

    const PathMoveSettings& GetSettings() const { return m_settings; }
    const std::vector<PathPoint>& GetPoints() const { return m_points; }

private:
    std::string m_fileName;
    PathMoveSettings m_settings;
    std::vector<PathPoint> m_points;
    bool m_warnedShortPoint = false;
    bool m_warnedTooMany = false;
};

// Samples of the clamped uniform B-spline of order `order` through the
// control points: `resolution` points, the last one the last control point.
// The order is clamped to [1, min(points, kMaxPathOrder)]; a resolution
// below 1 or no points give no samples; more than kMaxPathResolution samples
// are never made.
constexpr int kMaxPathOrder = 32;
constexpr int kMaxPathResolution = 8192;
std::vector<PathPoint> BSplineCurve(const std::vector<PathPoint>& points, int order, int resolution);

class PathMoveEffector : public KelmFramework::CEffector {
public:
    PathMoveEffector(int smoothType, bool cyclic, bool concatenate, int resolution, float velocity, float acceleration,
                     int degree);
    explicit PathMoveEffector(const PathMoveSettings& settings);
    // Reads the path file; a file that cannot be read or parsed is logged and
    // leaves the defaults (and whatever points were read before the error).
    explicit PathMoveEffector(const std::string& pathFile);
    ~PathMoveEffector() override;

    void Update(float dt) override;

    void AddPoint(float x, float y);
    float GetVelocity() const { return m_velocity; }
    void SetVelocity(float v) { m_velocity = v; }
    float GetAcceleration() const { return m_acceleration; }
    void SetAcceleration(float a) { m_acceleration = a; }
    // Gradual changes by delta over time seconds, each replacing one in progress.
    void SetVelocityBy(float delta, float time);
    void SetAccelerationBy(float delta, float time);
    const std::vector<PathPoint>& GetPoints() const { return m_points; }
    const std::vector<PathPoint>& GetSmoothedPoints() const { return m_smoothed; }
    float GetPathLength();
    void BuildSmoothedPath();
    // Called once when a non-cyclic path ends.
    void SetFinishCallback(std::function<void()> callback) { m_onFinish = std::move(callback); }
    int GetCurrentIndex() const { return m_current; }
    bool IsFinished() const { return m_finished; }
    const PathMoveSettings& GetSettings() const { return m_settings; }

private:
    const std::vector<PathPoint>& ActiveList() const { return m_settings.smoothType == 0 ? m_points : m_smoothed; }
    void PlaceParent(const PathPoint& p);
    void Walk(float distance);
    static void ApplyGradual(float& value, float& part, float& time, float dt);

    std::function<void()> m_onFinish;
    std::vector<PathPoint> m_points;
    std::vector<PathPoint> m_smoothed;
    int m_current = -1;
    bool m_finished = false;
    PathMoveSettings m_settings;
    float m_velocity = 0;
    float m_velocityChange = 0;
    float m_velocityChangeTime = 0;
    float m_acceleration = 0;
    float m_accelerationChange = 0;
    float m_accelerationChangeTime = 0;
};
