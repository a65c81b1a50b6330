// Which images are reported complete: the engine's completions against what the session was
// told of, committed and read, step by step as the two threads interleave them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/sceneversions.h"

namespace {

// One step: 't' told (a node-event cycle begins), 'r' a change recorded, 'c' an unchanged
// commit, 'C' a commit that changed the scene, 'R' the engine reads the scene, 'E' the engine
// completes an image.
struct Case {
  const char* name;
  const char* steps;
  const char* reports;  // after each step: '.' nothing, 'x' one report
};

const Case kCases[] = {
    {"an image of the scene read is reported", "RE", ".x"},
    {"an image of a render begun before a recorded change is not", "RrE", "..."},
    {"an image of a render begun before a node-event cycle is not", "RtE", "..."},
    {"nor one completed after the commit but read before it", "RrCE", "...."},
    {"the image of the scene read after the commit is", "RrCRE", "....x"},
    {"recorded changes that needed nothing report the complete image again", "RErc", ".x.x"},
    {"a cycle that recorded nothing does not report it again", "REtc", ".x.."},
    {"an image left unreported for a cycle is reported once the cycle is committed", "RtEc", "...x"},
    {"an unchanged commit does not cover a restart still on its way", "RrCrcE", "......"},
    {"repeated unchanged commits report once", "REtrcc", ".x..x."},
    {"a new read makes the earlier completion no longer complete", "RErCRc", ".x...."},
};

std::string play(const Case& c) {
  SceneVersions v;
  int reports = 0;
  v.begin([&](int reason) {
    EXPECT_EQ(reason, 7);
    reports++;
  });
  std::string got;
  for (const char* s = c.steps; *s; s++) {
    const int before = reports;
    switch (*s) {
      case 't': v.noteTold(); break;
      case 'r': v.noteRecorded(); break;
      case 'c': v.noteCommit(false); break;
      case 'C': v.noteCommit(true); break;
      case 'R': v.noteEngineRead(); break;
      case 'E': {
        const bool reported = v.engineCompleted(7);
        EXPECT_EQ(reported, reports != before) << c.name;
        break;
      }
      default: ADD_FAILURE() << "step " << *s;
    }
    got += reports == before ? '.' : 'x';
  }
  return got;
}

TEST(SceneVersions, ReportsOnlyImagesThatShowEveryChangeTold) {
  for (const Case& c : kCases) EXPECT_EQ(play(c), c.reports) << c.name;
}

TEST(SceneVersions, NothingIsReportedAfterTheSessionEnds) {
  SceneVersions v;
  int reports = 0;
  v.begin([&](int) { reports++; });
  v.noteEngineRead();
  v.end();
  EXPECT_TRUE(v.engineCompleted(1)) << "current, though nobody is told";
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(v.current());
  v.noteRecorded();
  EXPECT_FALSE(v.current());
}

}  // namespace
