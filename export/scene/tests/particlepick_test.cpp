// Particle instance picks: the host runtime's random numbers, the picks by id and at random,
// the visible share, and the pick table kept as a golden file.
#include <gtest/gtest.h>

#include <string>

#include "export/scene/particlepick.h"
#include "platform/maxsdk/node.h"
#include "plugins/tests/golden.h"

// The expected values are the first five that the Microsoft C runtime's rand returns after srand
// with the given seed. A new generator is made for each seed, so no state carries over between
// rows, and the order of the calls matters because each value advances the state.
TEST(ParticlePickTest, HostRuntimeRandomGivesTheRuntimesSequences) {
  struct Case {
    unsigned seed;
    int values[5];
  };
  const Case cases[] = {
      {1, {41, 18467, 6334, 26500, 19169}},
      {0, {38, 7719, 21238, 2437, 8855}},
  };
  for (const Case& c : cases) {
    HostRuntimeRandom r;
    r.srand(c.seed);
    for (int v : c.values) EXPECT_EQ(r.rand(), v) << "seed " << c.seed;
  }
}

// By id the pick is the id modulo the number of sources, wrapped upwards for negative ids: 7 of 3
// gives 1, and -7 of 3 gives 2 where plain % would give -1. With one source or none the result is
// 0 even at a visible share of 0. Mode 2 picks by id as mode 0 does (123 of 4 gives 3), and a
// share of 150 drops nothing.
TEST(ParticlePickTest, PicksByIdAndTheirLimits) {
  struct Case {
    int id, sources, mode;
    unsigned seed;
    float visible;
    int expected;
  };
  const Case cases[] = {
      {7, 3, 0, 0, 100, 1}, {-1, 3, 0, 0, 100, 2}, {-7, 3, 0, 0, 100, 2}, {9, 3, 0, 5, 100, 0},
      {5, 1, 0, 0, 0, 0},   {5, 1, 1, 9, 0, 0},    {5, 0, 1, 9, 0, 0},    {123, 4, 2, 0, 150, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pickParticleInstance(c.id, c.sources, c.mode, c.seed, c.visible), c.expected)
        << c.id << " " << c.sources << " " << c.mode << " " << c.seed << " " << c.visible;
}

TEST(ParticlePickTest, RandomPicksAreStablePerSeedAndSpreadOverTheSources) {
  int counts[3] = {0, 0, 0};
  int differ = 0;
  for (int id = 0; id < 3000; id++) {
    const int a = pickParticleInstance(id, 3, kPickRandom, 0, 100);
    // These are assertions that stop the test, since the pick indexes counts below and a dropped
    // particle's negative result would write outside the array.
    ASSERT_GE(a, 0);
    ASSERT_LT(a, 3);
    EXPECT_EQ(pickParticleInstance(id, 3, kPickRandom, 0, 100), a);
    counts[a]++;
    const int b = pickParticleInstance(id, 3, kPickRandom, 77, 100);
    EXPECT_EQ(pickParticleInstance(id, 3, kPickRandom, 77, 100), b);
    differ += a != b;
  }
  // An even spread of 3000 ids is 1000 per source, so the bounds leave 150 either way. Two
  // unrelated seeds would differ on about two thirds of the ids, near 2000, which is well above
  // the 1000 asked for.
  for (int c : counts) {
    EXPECT_GT(c, 850);
    EXPECT_LT(c, 1150);
  }
  EXPECT_GT(differ, 1000);
}

// A dropped particle comes back as a negative pick. A share of 50 should keep about 2000 of the
// 4000 ids, and those kept still get id % 2, so the visibility draw must not disturb the pick by
// id. At a share of 0 one survivor is tolerated.
TEST(ParticlePickTest, TheVisibleShareDropsParticles) {
  int kept50 = 0, kept0 = 0;
  for (int id = 0; id < 4000; id++) {
    const int p = pickParticleInstance(id, 2, 0, 3, 50);
    if (p >= 0) {
      EXPECT_EQ(p, id % 2);
      kept50++;
    }
    kept0 += pickParticleInstance(id, 2, kPickRandom, 3, 0) >= 0;
  }
  EXPECT_GT(kept50, 1800);
  EXPECT_LT(kept50, 2200);
  EXPECT_LE(kept0, 1);
}

// Builds twelve lines, one per mode, seed and share, with ten picks each. The loop order and the
// spacing are part of the golden file, so changing either changes the comparison.
TEST(ParticlePickTest, PickTableMatchesItsGoldenFile) {
  std::string text;
  for (int mode : {0, 1})
    for (unsigned seed : {0u, 1u, 12345u})
      for (float visible : {100.0f, 60.0f}) {
        text += "mode " + std::to_string(mode) + " seed " + std::to_string(seed) + " visible " +
                std::to_string(int(visible)) + ":";
        for (int id : {-3, 0, 1, 2, 3, 10, 99, 1000, 65535, 2000000000})
          text += " " + std::to_string(pickParticleInstance(id, 5, mode, seed, visible));
        text += "\n";
      }
  golden::expectText(text, "particle_picks.txt");
}

TEST(ParticlePickTest, ObjectOffsetAndDegrees) {
  // The comparison is exact, so the conversion has to use these float constants in this order of
  // multiplication.
  EXPECT_EQ(degToRad(180.0f), 180.0f * 3.1415927f * 0.0055555557f);
  // Nodes go through DeleteMe, which takes their controllers along.
  INode& node = *new INode();
  node.SetObjOffsetPos(Point3(1, 2, 3));
  node.SetObjOffsetScale(ScaleValue(Point3(2, 2, 2)));
  // The matrix is flattened as four rows of three floats: m[4] is row 1, column 1, and m[9] to
  // m[11] hold the translation row.
  float m[12];
  getObjectOffsetTM(&node, m);
  EXPECT_FLOAT_EQ(m[0], 2.0f);
  EXPECT_FLOAT_EQ(m[4], 2.0f);
  EXPECT_FLOAT_EQ(m[9], 1.0f);
  EXPECT_FLOAT_EQ(m[11], 3.0f);
  node.SetObjOffsetRot(Quat(AngAxis(Point3(0, 0, 1), 1.5707964f)));
  getObjectOffsetTM(&node, m);
  const Matrix3 own = node.GetObjOffsetTM();
  for (int i = 0; i < 12; i++) EXPECT_NEAR(m[i], own[i / 3][i % 3], 1e-6f) << i;
  // A null node gives the identity. The array still holds the scaled and rotated matrix from the
  // previous call, so these values show that it was overwritten.
  getObjectOffsetTM(nullptr, m);
  EXPECT_FLOAT_EQ(m[0], 1.0f);
  EXPECT_FLOAT_EQ(m[9], 0.0f);
  node.DeleteMe();
}
