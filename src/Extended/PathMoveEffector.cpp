#include "src/Extended/PathMoveEffector.h"

#include "engine/gxVector.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/StringConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

using KelmFramework::CEntity;

namespace {

// Ints as a text stream reads them; text that holds none keeps the value.
void ReadInt(const char* text, int& out)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    int v = 0;
    if (in >> v) out = v;
}

} // namespace

// ---- reading ----

void PathMoveParser::OnStartElement(const char* name, const char** attributes)
{
    XMLParser::OnStartElement(name, attributes);
    if (!attributes) return;
    if (std::strcmp(name, "Point") == 0) {
        if (!attributes[0] || !attributes[2]) {
            if (!m_warnedShortPoint)
                ScriptLogWarning("Path file " + m_fileName + ": a Point needs two attributes (x, y); skipped");
            m_warnedShortPoint = true;
            return;
        }
        if (m_points.size() >= kMaxPoints) {
            if (!m_warnedTooMany)
                ScriptLogWarning("Path file " + m_fileName + ": more than " + std::to_string(kMaxPoints) +
                                 " points; the rest are dropped");
            m_warnedTooMany = true;
            return;
        }
        PathPoint p;
        p.x = StringToFloat(attributes[1]);
        p.y = StringToFloat(attributes[3]);
        m_points.push_back(p);
    } else if (std::strcmp(name, "PathMove") == 0) {
        for (const char** a = attributes; a[0] && a[1]; a += 2) {
            const char* key = a[0];
            const char* value = a[1];
            if (std::strcmp(key, "PathSmoothType") == 0) ReadInt(value, m_settings.smoothType);
            else if (std::strcmp(key, "IsCyclic") == 0) m_settings.cyclic = StringToBool(value);
            else if (std::strcmp(key, "ConcatenateFirstAndLast") == 0) m_settings.concatenate = StringToBool(value);
            else if (std::strcmp(key, "Resolution") == 0) ReadInt(value, m_settings.resolution);
            else if (std::strcmp(key, "Velocity") == 0) m_settings.velocity = StringToFloat(value);
            else if (std::strcmp(key, "Acceleration") == 0) m_settings.acceleration = StringToFloat(value);
            else if (std::strcmp(key, "PolynomialDegree") == 0) ReadInt(value, m_settings.degree);
        }
    }
}

// ---- B-spline ----

std::vector<PathPoint> BSplineCurve(const std::vector<PathPoint>& points, int order, int resolution)
{
    std::vector<PathPoint> out;
    if (points.empty() || resolution < 1) return out;
    resolution = std::min(resolution, kMaxPathResolution);
    const int n = int(points.size()) - 1;
    // The knot formula needs 1 <= k <= n + 1; a higher order adds no visible
    // smoothness but costs k squared per sample, so it is capped.
    const int k = std::max(1, std::min({order, n + 1, kMaxPathOrder}));

    // Clamped uniform knots u[0 .. n + k].
    std::vector<double> u(size_t(n + k + 1));
    for (int j = 0; j <= n + k; ++j) u[size_t(j)] = j < k ? 0.0 : j <= n ? double(j - k + 1) : double(n - k + 2);

    out.reserve(size_t(resolution));
    const double top = double(n - k + 2);
    const double step = resolution > 1 ? top / double(resolution - 1) : 0.0;
    // N(j, d, v) for j in [m - k + 1, m] (the only ones that can be non-zero),
    // built from order 1 up; index j - (m - k + 1), one spare slot at the end.
    std::vector<double> basis(size_t(k + 1));
    double v = 0.0;
    for (int i = 0; i + 1 < resolution; ++i, v += step) {
        // The knot span that holds v: u[m] <= v < u[m + 1].
        int m = -1;
        for (int j = k - 1; j <= n; ++j)
            if (u[size_t(j)] <= v && v < u[size_t(j) + 1]) {
                m = j;
                break;
            }
        double x = 0, y = 0;
        if (m >= 0) {
            const int first = m - k + 1;
            std::fill(basis.begin(), basis.end(), 0.0);
            basis[size_t(k - 1)] = 1.0; // order 1: only N(m, 1) is 1
            for (int d = 2; d <= k; ++d) {
                for (int j = m - d + 1; j <= m; ++j) {
                    const size_t at = size_t(j - first);
                    const double a = u[size_t(j) + size_t(d) - 1] - u[size_t(j)];
                    const double b = u[size_t(j) + size_t(d)] - u[size_t(j) + 1];
                    double value = 0.0;
                    if (a != 0.0) value += (v - u[size_t(j)]) / a * basis[at];
                    if (b != 0.0) value += (u[size_t(j) + size_t(d)] - v) / b * basis[at + 1];
                    basis[at] = value;
                }
            }
            for (int j = first; j <= m; ++j) {
                const double w = basis[size_t(j - first)];
                x += w * double(points[size_t(j)].x);
                y += w * double(points[size_t(j)].y);
            }
        }
        PathPoint p;
        p.x = float(x);
        p.y = float(y);
        out.push_back(p);
    }
    out.push_back(points.back());
    return out;
}

// ---- the effector ----

PathMoveEffector::PathMoveEffector(int smoothType, bool cyclic, bool concatenate, int resolution, float velocity,
                                   float acceleration, int degree)
{
    m_settings.smoothType = smoothType;
    m_settings.cyclic = cyclic;
    m_settings.concatenate = concatenate;
    m_settings.resolution = resolution;
    m_settings.velocity = velocity;
    m_settings.acceleration = acceleration;
    m_settings.degree = degree;
    m_velocity = velocity;
    m_acceleration = acceleration;
}

PathMoveEffector::PathMoveEffector(const PathMoveSettings& settings)
    : PathMoveEffector(settings.smoothType, settings.cyclic, settings.concatenate, settings.resolution,
                       settings.velocity, settings.acceleration, settings.degree)
{
}

PathMoveEffector::PathMoveEffector(const std::string& pathFile)
{
    PathMoveParser parser(pathFile);
    // Failures are logged by the reader; the effector keeps what was read.
    KelmFramework::ParseXMLFile(pathFile, parser);
    m_settings = parser.GetSettings();
    m_velocity = m_settings.velocity;
    m_acceleration = m_settings.acceleration;
    for (const PathPoint& p : parser.GetPoints()) AddPoint(p.x, p.y);
}

PathMoveEffector::~PathMoveEffector() = default;

void PathMoveEffector::AddPoint(float x, float y)
{
    PathPoint p;
    p.x = x;
    p.y = y;
    m_points.push_back(p);
    m_smoothed.clear();
    m_finished = false; // a longer path walks on
}

void PathMoveEffector::SetVelocityBy(float delta, float time)
{
    if (m_velocity + delta < 0 && m_acceleration <= 0)
        ScriptLogWarning("PathMoveEffector::SetVelocityBy - target velocity will be less than zero "
                         "\t\t\t\t\tif nothing more will change");
    m_velocityChange = delta;
    m_velocityChangeTime = time;
}

void PathMoveEffector::SetAccelerationBy(float delta, float time)
{
    m_accelerationChange = delta;
    m_accelerationChangeTime = time;
}

float PathMoveEffector::GetPathLength()
{
    if (m_settings.smoothType != 0 && m_smoothed.empty()) BuildSmoothedPath();
    const std::vector<PathPoint>& list = ActiveList();
    float length = 0;
    for (size_t i = 1; i < list.size(); ++i) length += std::hypot(list[i].x - list[i - 1].x, list[i].y - list[i - 1].y);
    return length;
}

void PathMoveEffector::BuildSmoothedPath()
{
    if (m_points.empty()) return;
    std::vector<PathPoint> control = m_points;
    if (m_settings.concatenate) {
        PathPoint mid;
        mid.x = control.front().x + (control.back().x - control.front().x) / 2;
        mid.y = control.front().y + (control.back().y - control.front().y) / 2;
        control.push_back(mid);
        control.insert(control.begin(), mid);
    }
    m_smoothed = BSplineCurve(control, m_settings.degree, m_settings.resolution);
    if (!m_smoothed.empty()) PlaceParent(m_smoothed.front());
}

void PathMoveEffector::PlaceParent(const PathPoint& p)
{
    CEntity* parent = GetParent();
    if (!parent) return;
    parent->SetXY(p.x, p.y);
    parent->OnPositionChanged();
}

void PathMoveEffector::Walk(float d)
{
    CEntity* parent = GetParent();
    const std::vector<PathPoint>& list = ActiveList();
    const int count = int(list.size());
    // Distance walked since the last wrap of a cyclic path: once a whole lap
    // was walked in this update, the rest of d is taken modulo that lap, and
    // a lap of length 0 ends the walk (it would never use d up).
    float lap = 0;
    bool lapMeasured = false;
    while (d > 0) {
        const float cx = parent->GetX(), cy = parent->GetY();
        const PathPoint& t = list[size_t(std::min(m_current + 1, count - 1))];
        const float ox = t.x - cx, oy = t.y - cy;
        const float len = std::sqrt(ox * ox + oy * oy);
        if (len > d) {
            const float k = d * FastInverseSqrt(ox * ox + oy * oy);
            parent->SetXY(cx + ox * k, cy + oy * k);
            parent->OnPositionChanged();
            return;
        }
        ++m_current;
        d -= len;
        lap += len;
        // The parent is never put on a reached point, so the last point is
        // aimed at a second time from where the parent stands before the path
        // ends or wraps.
        if (m_current < count) continue;
        if (!m_settings.cyclic) {
            PlaceParent(list.back());
            m_finished = true;
            Stop();
            if (m_onFinish) {
                std::function<void()> finish = m_onFinish; // the callback may replace itself
                finish();
            }
            return;
        }
        m_current = 0;
        if (lapMeasured) {
            if (!(lap > 0)) return;
            d = std::fmod(d, lap);
        }
        lapMeasured = true;
        lap = 0;
    }
}

void PathMoveEffector::Update(float dt)
{
    // An ended path stays ended (and called back once) even when resumed.
    if (m_points.empty() || m_finished) return;
    if (m_settings.smoothType != 0 && m_smoothed.empty()) BuildSmoothedPath();
    const std::vector<PathPoint>& list = ActiveList();
    if (list.empty() || !GetParent()) return;
    if (m_current < 0) {
        m_current = 0;
        PlaceParent(list.front());
    }
    // A path that shrank under the walk (the points were rebuilt) starts its
    // targets again from the front.
    if (m_current >= int(list.size())) m_current = 0;
    Walk(m_velocity * dt);

    m_velocity += m_acceleration * dt;
    ApplyGradual(m_velocity, m_velocityChange, m_velocityChangeTime, dt);
    ApplyGradual(m_acceleration, m_accelerationChange, m_accelerationChangeTime, dt);
}

void PathMoveEffector::ApplyGradual(float& value, float& part, float& time, float dt)
{
    if (part == 0) return;
    if (dt >= time) {
        value += part;
        part = 0;
        time = 0;
        return;
    }
    const float add = dt * part / time;
    value += add;
    part -= add;
    time -= dt;
}
