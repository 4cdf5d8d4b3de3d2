/*
 * Tests the path effector, which walks its parent entity along a list of points at a velocity that
 * acceleration can change, optionally smoothed by a B-spline and optionally cyclic. Mover owns an
 * effector attached to its own parent entity and counts the finish callbacks; Polyline builds an
 * unsmoothed effector. The tests step Update with time deltas and read the parent's position, the
 * pause state and the finish count. They also check the velocity warning through the script log
 * tap, the spline sampler, and settings and points loaded from XML files, malformed ones included.
 */
#include "src/Extended/PathMoveEffector.h"
#include "src/Extended/Scripting/ScriptLog.h"

#include "framework/Entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using KelmFramework::CEntity;

namespace {

struct Mover {
    CEntity parent;
    std::unique_ptr<PathMoveEffector> fx;
    int finished = 0;

    explicit Mover(PathMoveEffector* effector) : fx(effector)
    {
        fx->AttachTo(&parent);
        // The lambda captures this, so the finish count lives in the Mover that set it.
        fx->SetFinishCallback([this] { ++finished; });
    }
    ~Mover() { fx.reset(); }
    void Add(std::initializer_list<PathPoint> points)
    {
        for (const PathPoint& p : points) fx->AddPoint(p.x, p.y);
    }
};

PathMoveEffector* Polyline(float velocity, bool cyclic = false)
{
    // The arguments follow the order ExpectSettings checks: smooth type 0, cyclic, no
    // concatenation, resolution 2, velocity, no acceleration and degree 2. These match the
    // defaults of a bare file.
    return new PathMoveEffector(0, cyclic, false, 2, velocity, 0, 2);
}

// A scratch file removed at the end of the scope.
struct ScratchFile {
    std::string path;
    explicit ScratchFile(const std::string& bytes)
    {
        char tmpl[] = "/tmp/kv_path_XXXXXX";
        // mkstemp fills in the X's and creates the file; the descriptor is closed and the bytes
        // are written through a stream. The malformed-file test looks for the /tmp/kv_path_ prefix
        // in log lines.
        int fd = mkstemp(tmpl);
        path = tmpl;
        if (fd >= 0) close(fd);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~ScratchFile() { std::remove(path.c_str()); }
};

void ExpectSettings(const PathMoveEffector& fx, const PathMoveSettings& want)
{
    const PathMoveSettings& s = fx.GetSettings();
    EXPECT_EQ(want.smoothType, s.smoothType);
    EXPECT_EQ(want.cyclic, s.cyclic);
    EXPECT_EQ(want.concatenate, s.concatenate);
    EXPECT_EQ(want.resolution, s.resolution);
    // Velocity and acceleration are read through the getters, not the settings struct; velocity
    // gets a tolerance because the expected degree value is a float product.
    EXPECT_NEAR(want.velocity, fx.GetVelocity(), 1e-6f);
    EXPECT_FLOAT_EQ(want.acceleration, fx.GetAcceleration());
    EXPECT_EQ(want.degree, s.degree);
}

TEST(PathMoveEffectorTest, WalkTable)
{
    struct Step {
        float dt;
        float x, y;
        bool paused;
        int finished;
    };
    struct Case {
        const char* label;
        float velocity;
        std::vector<PathPoint> points;
        bool cyclic;
        std::vector<Step> steps;
    };
    // As the no-velocity case shows, the parent is placed on the first point. So in the overshoot
    // case it still stands at (0, 0), and the 10 px left move it 10/√2 ≈ 7.071 along each axis
    // toward (100, 100).
    const Case cases[] = {
        // Each move falls a little short (the fast inverse square root is
        // below the true one): after 2 s the parent stands at 79.93, and the
        // third second reaches (100, 0) once with 19.93 left, which is less
        // than the 20.07 of the second approach. The path ends in the fourth.
        {"40 px/s over 100 px",
         40,
         {{0, 0}, {100, 0}},
         false,
         {{1, 39.94f, 0, false, 0},
          {1, 79.93f, 0, false, 0},
          {1, 99.84f, 0, false, 0},
          {1, 100, 0, true, 1},
          {1, 100, 0, true, 1}}},
        {"one step past the end", 250, {{0, 0}, {100, 0}}, false, {{1, 100, 0, true, 1}}},
        // 110 reaches (100, 0) with 10 left, walked from where the parent is
        // toward (100, 100).
        {"overshoot keeps the rest", 110, {{0, 0}, {100, 0}, {100, 100}}, false, {{1, 7.071f, 7.071f, false, 0}}},
        // Reaching the last point leaves the parent short of it, so it is
        // approached once more from there before the path ends.
        {"last point approached twice",
         15,
         {{0, 0}, {100, 0}},
         false,
         {{6, 90, 0, false, 0}, {1, 95, 0, false, 0}, {1, 100, 0, true, 1}}},
        // After the second approach of the last point the walk heads for
        // point 1 (x goes down).
        {"cyclic goes on to point 1",
         230,
         {{0, 0}, {100, 0}, {200, 0}},
         true,
         {{1, 130, 0, false, 0}, {80.0f / 230, 140, 0, false, 0}, {70.0f / 230, 130, 0, false, 0}}},
        {"no velocity, no move", 0, {{5, 5}, {100, 0}}, false, {{1, 5, 5, false, 0}}},
        {"one point", 10, {{7, 8}}, false, {{1, 7, 8, true, 1}}},
        // Every point the same: the lap has no length, the update must end.
        {"cyclic points coincide", 1e6f, {{3, 3}, {3, 3}, {3, 3}}, true, {{1, 3, 3, false, 0}, {1, 3, 3, false, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh Mover for each case keeps positions and finish counts from carrying over.
        Mover m(Polyline(c.velocity, c.cyclic));
        for (const PathPoint& p : c.points) m.fx->AddPoint(p.x, p.y);
        int i = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(++i);
            m.fx->Update(s.dt);
            // The 0.5 px tolerance absorbs the approximate square root that the first case
            // describes.
            EXPECT_NEAR(s.x, m.parent.GetX(), 0.5f);
            EXPECT_NEAR(s.y, m.parent.GetY(), 0.5f);
            EXPECT_EQ(s.paused, m.fx->IsPaused());
            // The finish count is cumulative, so staying at 1 on later steps shows the callback
            // fires only once.
            EXPECT_EQ(s.finished, m.finished);
        }
    }
}

TEST(PathMoveEffectorTest, HugeVelocityOnACyclicPathEndsOnThePath)
{
    // A velocity of 1e30 would cover the 30 px lap an enormous number of times in one update; the
    // test asks only that the parent ends inside the points' bounding box.
    Mover m(Polyline(1e30f, true));
    m.Add({{0, 0}, {10, 0}, {10, 10}});
    m.fx->Update(1);
    EXPECT_TRUE(m.parent.GetX() >= 0 && m.parent.GetX() <= 10) << m.parent.GetX();
    EXPECT_TRUE(m.parent.GetY() >= 0 && m.parent.GetY() <= 10) << m.parent.GetY();
}

TEST(PathMoveEffectorTest, VelocityChangeWarnsAndNeverWalksBackwards)
{
    std::vector<std::string> log;
    SetScriptLogTap([&](const std::string& line) { log.push_back(line); });
    Mover m(Polyline(10));
    m.Add({{0, 0}, {100, 0}});
    // Going from 10 by -20 over 2 s would end at -10, below zero, so the warning is logged at the
    // call. Velocity then reads 0 after 1 s and -10 after 2 s.
    m.fx->SetVelocityBy(-20, 2);
    ASSERT_EQ(1u, log.size());
    // The warning text is matched exactly as it stands, tabs included.
    EXPECT_NE(std::string::npos, log[0].find("target velocity will be less than zero \t\t\t\t\tif nothing"));
    m.fx->Update(1);
    EXPECT_NEAR(0, m.fx->GetVelocity(), 1e-5f);
    m.fx->Update(1);
    EXPECT_NEAR(-10, m.fx->GetVelocity(), 1e-5f);
    const float x = m.parent.GetX();
    // With a negative velocity, the parent stays where it is.
    m.fx->Update(1);
    EXPECT_FLOAT_EQ(x, m.parent.GetX());
    // A change of 4 spread over 2 s reads 2 after one second, so the change is applied linearly
    // over the given time.
    m.fx->SetAccelerationBy(4, 2);
    m.fx->Update(1);
    EXPECT_FLOAT_EQ(2, m.fx->GetAcceleration());
    EXPECT_EQ(1u, log.size()) << "no warning for acceleration";
    SetScriptLogTap(nullptr);
}

TEST(PathMoveEffectorTest, BSplineEndPoints)
{
    const std::vector<PathPoint> four = {{0, 0}, {30, 90}, {60, -40}, {100, 10}};
    struct Case {
        int order, resolution;
        size_t samples;
    };
    // Each case is order, resolution and expected sample count. The count equals the resolution
    // even for the out-of-range orders 9, 0 and -5, and every curve starts on the first point and
    // ends exactly on the last.
    for (const Case& c :
         {Case{4, 5, 5}, Case{2, 10, 10}, Case{3, 7, 7}, Case{1, 4, 4}, Case{9, 6, 6}, Case{0, 3, 3}, Case{-5, 3, 3}}) {
        SCOPED_TRACE(::testing::Message() << "order " << c.order << " resolution " << c.resolution);
        std::vector<PathPoint> s = BSplineCurve(four, c.order, c.resolution);
        ASSERT_EQ(c.samples, s.size());
        EXPECT_NEAR(0, s.front().x, 1e-4f);
        EXPECT_NEAR(0, s.front().y, 1e-4f);
        EXPECT_FLOAT_EQ(100, s.back().x);
        EXPECT_FLOAT_EQ(10, s.back().y);
    }
    // The cubic's middle sample is the Bezier point at 0.5.
    std::vector<PathPoint> s = BSplineCurve(four, 4, 3);
    EXPECT_NEAR((0 + 3 * 30 + 3 * 60 + 100) / 8.0f, s[1].x, 1e-4f);
    EXPECT_NEAR((0 + 3 * 90 - 3 * 40 + 10) / 8.0f, s[1].y, 1e-4f);

    // Resolution 1 yields only the last point. Zero or a negative resolution, or an empty point
    // list, yields nothing, and a huge resolution is capped at kMaxPathResolution.
    ASSERT_EQ(1u, BSplineCurve(four, 4, 1).size());
    EXPECT_FLOAT_EQ(100, BSplineCurve(four, 4, 1)[0].x);
    EXPECT_TRUE(BSplineCurve(four, 4, 0).empty());
    EXPECT_TRUE(BSplineCurve(four, 4, -3).empty());
    EXPECT_TRUE(BSplineCurve({}, 4, 5).empty());
    EXPECT_EQ(size_t(kMaxPathResolution), BSplineCurve(four, 4, 1 << 30).size());
}

TEST(PathMoveEffectorTest, SmoothedPathPlacesTheParentAndRebuildsAfterAddPoint)
{
    // Smooth type 1 with resolution 5 and degree 4, and zero velocity, so the parent only gets
    // placed, never walked.
    Mover m(new PathMoveEffector(1, false, false, 5, 0, 0, 4));
    m.Add({{10, 10}, {30, 90}, {60, -40}});
    m.fx->Update(0.1f);
    ASSERT_EQ(5u, m.fx->GetSmoothedPoints().size());
    EXPECT_NEAR(10, m.parent.GetX(), 1e-4f);
    // The parent is moved away so the test can show that the rebuild puts it back.
    m.parent.SetXY(500, 500);
    // AddPoint empties the smoothed list, and the next Update rebuilds it and again places the
    // parent on the first sample at x 10.
    m.fx->AddPoint(100, 10);
    EXPECT_TRUE(m.fx->GetSmoothedPoints().empty());
    m.fx->Update(0.1f);
    EXPECT_NEAR(10, m.parent.GetX(), 1e-4f);
    EXPECT_FLOAT_EQ(100, m.fx->GetSmoothedPoints().back().x);
    EXPECT_GT(m.fx->GetPathLength(), 0);
}

TEST(PathMoveEffectorTest, PathFileValuesAndDefaults)
{
    // Points are found even inside Group. Points with fewer than two attributes are dropped, the
    // first two attributes are read as x and y whatever their names, and extra attributes and
    // unknown elements are ignored. That leaves (1, 2), (3.5, 4) and (5, 6).
    ScratchFile full("<Root><Junk a='1'/><PathMove PathSmoothType='1' IsCyclic='true' ConcatenateFirstAndLast='1' "
                     "Resolution='12' Velocity='90d' Acceleration='-2.5' PolynomialDegree='3' Other='x'/>"
                     "<Group><Point x='1' y='2'/></Group><Point b='3.5' a='4'/><Point only='9'/><Point/>"
                     "<Point x='5' y='6' z='7'/></Root>");
    PathMoveEffector fx(full.path);
    // A velocity written with a trailing d is expected multiplied by 0.017453292 (π/180), and both
    // 'true' and '1' read as true.
    ExpectSettings(fx, {1, true, true, 12, 90 * 0.017453292f, -2.5f, 3});
    ASSERT_EQ(3u, fx.GetPoints().size());
    EXPECT_FLOAT_EQ(3.5f, fx.GetPoints()[1].x); // first attribute, whatever its name
    EXPECT_FLOAT_EQ(4, fx.GetPoints()[1].y);
    EXPECT_FLOAT_EQ(6, fx.GetPoints()[2].y);

    ScratchFile bare("<PathMove/>");
    ExpectSettings(PathMoveEffector(bare.path), {0, false, false, 2, 0, 0, 2});
}

TEST(PathMoveEffectorTest, MalformedPathFilesNeitherCrashNorHang)
{
    std::vector<std::string> log;
    SetScriptLogTap([&](const std::string& line) { log.push_back(line); });
    // There are more points than the parser keeps, with resolution, degree and velocity far beyond
    // sane values; x cycles through 0..6, so many points coincide.
    std::string many = "<r><PathMove PathSmoothType='1' Resolution='100000' PolynomialDegree='999' IsCyclic='1' "
                       "Velocity='1e30'/>";
    for (int i = 0; i < 5000; ++i) many += "<Point x='" + std::to_string(i % 7) + "' y='1'/>";
    many += "</r>";
    const std::string files[] = {
        "",
        "not xml at all",
        "<PathMove Resolution='0' PathSmoothType='1'><Point x='1' y='1'/></PathMove>",
        "<PathMove Resolution='-7' PathSmoothType='5' PolynomialDegree='-3'><Point x='1' y='1'/><Point x='2' y='2'/>",
        "<PathMove Resolution='abc' Velocity='fast' IsCyclic='maybe' PolynomialDegree='99999999999999'/>",
        "<PathMove Velocity='nan' IsCyclic='1'><Point x='nan' y='inf'/><Point x='1' y='1'/></PathMove>",
        "<PathMove PathSmoothType='1' IsCyclic='1' Velocity='1000' ConcatenateFirstAndLast='true'>"
        "<Point x='2' y='2'/><Point x='2' y='2'/></PathMove>",
        "<a><Point x='1'/><Point/><PathMove/></a>",
        "<PathMove Velocity='10'><Point x='1' y='1'/></Path",
        many,
    };
    for (const std::string& bytes : files) {
        SCOPED_TRACE(bytes.substr(0, 80));
        ScratchFile f(bytes);
        Mover m(new PathMoveEffector(f.path));
        // Five half-second updates and a length query must simply return for every file.
        for (int i = 0; i < 5; ++i) m.fx->Update(0.5f);
        m.fx->GetPathLength();
        // The point cap and the smoothed-sample cap hold whatever the file says.
        EXPECT_LE(m.fx->GetPoints().size(), PathMoveParser::kMaxPoints);
        EXPECT_LE(m.fx->GetSmoothedPoints().size(), size_t(kMaxPathResolution));
    }
    // The short points and the overlong file each said so once, naming the file.
    int shortPoints = 0, tooMany = 0;
    for (const std::string& line : log) {
        if (line.find("needs two attributes") != std::string::npos) ++shortPoints;
        if (line.find("points; the rest are dropped") != std::string::npos) ++tooMany;
        // Every logged line must name the scratch file it came from.
        EXPECT_NE(std::string::npos, line.find("/tmp/kv_path_")) << line;
    }
    EXPECT_EQ(1, shortPoints);
    EXPECT_EQ(1, tooMany);
    SetScriptLogTap(nullptr);

    // A file that does not exist leaves the defaults.
    Mover missing(new PathMoveEffector(std::string("/nonexistent/path.xml")));
    missing.fx->Update(1);
    EXPECT_TRUE(missing.fx->GetPoints().empty());
}

} // namespace
