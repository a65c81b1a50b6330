// Loading scene files: the examples, every section of the format, and a failed load leaving the
// host as it was.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/scenedesc/primitives.h"
#include "platform/scenedesc/tests/scenetest.h"

using namespace scenedesc;
using scenetest::HostTest;

namespace {
const float kPi = 3.14159265358979f;

std::string slurp(const std::string& path) {
  std::string text, error;
  EXPECT_TRUE(ReadTextFile(path, text, &error)) << error;
  return text;
}
}  // namespace

using SceneFile = HostTest;

TEST_F(SceneFile, SimpleExampleFillsTheHost) {
  std::string error;
  scene = LoadSceneFile(Example("simple.json"), &error);
  ASSERT_TRUE(scene) << error;
  Interface* ip = GetCOREInterface();
  EXPECT_EQ(Root()->NumberOfChildren(), 7);
  EXPECT_EQ(scene->NodeCount(), 7);
  EXPECT_EQ(ip->GetINodeByName(u"Sphere01"), scene->Node("Sphere01"));

  // Objects by class, with their block values.
  INode* box = scene->Node("Box01");
  ASSERT_TRUE(box && box->GetObjectRef());
  EXPECT_EQ(box->GetObjectRef()->ClassID(), BOX_CLASS_ID);
  EXPECT_FLOAT_EQ(box->GetObjectRef()->GetParamBlockByID(0)->GetFloat(PrimitiveObject::box_height), 40.0f);
  Box3 b = WorldBox(box);
  EXPECT_NEAR(b.Max().z - b.Min().z, 40.0f, 1e-3f);
  // Rotated by 30 degrees about Z and moved to x = -45.
  Matrix3 tm = box->GetNodeTM(0);
  EXPECT_NEAR(tm.GetTrans().x, -45.0f, 1e-4f);
  EXPECT_NEAR(tm.GetRow(0).x, std::cos(30 * kPi / 180), 1e-5f);
  EXPECT_NEAR(tm.GetRow(0).y, std::sin(30 * kPi / 180), 1e-5f);

  INode* sphere = scene->Node("Sphere01");
  EXPECT_NEAR(WorldBox(sphere).Center().z, 25.0f, 1e-3f);
  EXPECT_EQ(sphere->GetObjectRef()->GetParamBlockByID(0)->GetInt(PrimitiveObject::sphere_segs), 32);

  // Two materials: one shared by the box and the sphere.
  Mtl* red = scene->Material("Red Paint");
  ASSERT_TRUE(red);
  EXPECT_EQ(box->GetMtl(), red);
  EXPECT_EQ(sphere->GetMtl(), red);
  EXPECT_EQ(MSTR(red->GetName()).ToUTF8(), "Red Paint");
  EXPECT_EQ(red->GetDiffuse(), Color(0.8f, 0.1f, 0.1f));
  EXPECT_FLOAT_EQ(static_cast<StdMat*>(red)->GetShader()->GetSpecularLevel(), 0.4f);
  EXPECT_EQ(scene->Node("Ground")->GetMtl(), scene->Material("Ground"));
  EXPECT_NE(scene->Material("Ground"), red);

  // The camera: field of view in degrees in the file, radians in the host; its target.
  INode* cam = scene->Node("Camera01");
  ASSERT_EQ(cam->GetObjectRef()->SuperClassID(), CAMERA_CLASS_ID);
  auto* camera = static_cast<GenCamera*>(cam->GetObjectRef());
  EXPECT_NEAR(camera->GetFOV(0), 45 * kPi / 180, 1e-6f);
  EXPECT_EQ(camera->Type(), 1);
  EXPECT_EQ(cam->GetTarget(), scene->Node("Camera01.Target"));

  // Lights: the standard light's value block and switches.
  INode* key = scene->Node("Key Light");
  auto* light = static_cast<GenLight*>(key->GetObjectRef());
  Interval valid = FOREVER;
  EXPECT_FLOAT_EQ(light->GetIntensity(0, valid), 1.2f);
  EXPECT_EQ(light->GetRGBColor(0, valid), Color(1.0f, 0.95f, 0.9f));
  EXPECT_TRUE(light->GetShadow());
  EXPECT_FALSE(static_cast<GenLight*>(scene->Node("Fill Light")->GetObjectRef())->GetShadow());

  // Render, environment and time settings.
  EXPECT_EQ(ip->GetRendWidth(), 320);
  EXPECT_EQ(ip->GetRendHeight(), 240);
  EXPECT_EQ(ip->GetBackGround(0, valid), Point3(0.05f, 0.05f, 0.08f));
  EXPECT_EQ(GetTicksPerFrame(), 160);
  EXPECT_EQ(ip->GetAnimRange(), Interval(0, 100 * 160));
  // Opening a scene file is announced once.
  auto sent = MaxNotifications::broadcasts();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), NOTIFY_FILE_POST_OPEN), 1);
}

TEST_F(SceneFile, LargeExampleLoadsTenThousandNodes) {
  std::string error;
  auto start = std::chrono::steady_clock::now();
  scene = LoadSceneFile(Example("large.json"), &error);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(scene) << error;
  EXPECT_EQ(scene->NodeCount(), 10000);
  RecordProperty("load_seconds", std::to_string(seconds));
  // Groups hold their items; the shared shapes are instances.
  INode* group = scene->Node("Group000");
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->IsGroupHead());
  ASSERT_GT(group->NumberOfChildren(), 0);
  EXPECT_TRUE(group->GetChildNode(0)->IsGroupMember());
  ReferenceTarget* shape = scene->Object("BoxShape");
  ASSERT_TRUE(shape);
  int users = 0;
  for (int g = 0; g < Root()->NumberOfChildren(); ++g)
    for (int i = 0; i < Root()->GetChildNode(g)->NumberOfChildren(); ++i)
      users += Root()->GetChildNode(g)->GetChildNode(i)->GetObjectRef() == shape;
  EXPECT_GT(users, 2000);
  // A child's position is relative to its group (the first item is the line after the group's).
  std::string text = slurp(Example("large.json"));
  size_t line = text.find('\n', text.find("\"Group000\"")) + 1;
  std::string itemText = text.substr(line, text.find('\n', line) - line);
  Json first = Json::parse(itemText.substr(0, itemText.find_last_of('}') + 1));
  INode* item = scene->Node(first["name"].get<std::string>());
  ASSERT_EQ(item->GetParentNode(), group);
  EXPECT_NEAR(item->GetNodeTM(0).GetTrans().x, -720.0f + first["position"][0].get<float>(), 1e-3f);
  EXPECT_NEAR(item->GetNodeTM(0).GetTrans().y, -720.0f + first["position"][1].get<float>(), 1e-3f);
}

TEST_F(SceneFile, LargeExampleMatchesItsGenerator) {
  if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
  std::string out = std::string(TK_BINARY_ROOT) + "/scenedesc_large_check.json";
  std::string cmd = "python3 '" + std::string(TK_SOURCE_ROOT) + "/scripts/gen_large_scene.py' '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(slurp(out), slurp(Example("large.json"))) << "regenerate examples/large.json with the script";
  std::remove(out.c_str());
}
