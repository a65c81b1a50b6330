// References: dependents, messages, deletion, auto-deletion, loops, hierarchy walks and clones.
#include <vector>

#include <gtest/gtest.h>

#include "platform/maxsdk/max.h"

namespace {
// A target that counts its deletion and holds references of its own.
class Probe : public HostObject<ReferenceTarget> {
 public:
  explicit Probe(int* deletedCounter = nullptr)
      : HostObject<ReferenceTarget>(REF_TARGET_CLASS_ID, Class_ID(0x1234, 1), u"Probe"), deleted(deletedCounter) {}
  ~Probe() override {
    if (deleted) ++*deleted;
  }
  RefResult NotifyRefChanged(const Interval&, RefTargetHandle target, PartID& part, RefMessage msg) override {
    log.push_back({target, part, msg});
    if (msg == REFMSG_CHANGE && rewritePart) part = rewritePart;
    return answer;
  }
  std::vector<RefMessageRecorder::Entry> log;
  RefResult answer = REF_SUCCEED;
  PartID rewritePart = 0;

 protected:
  HostObject<ReferenceTarget>* NewInstance() override { return new Probe(deleted); }

 private:
  int* deleted;
};
}  // namespace

TEST(ModelReference, ReplaceReferenceRecordsDependents) {
  int deleted = 0;
  Probe* maker = new Probe(&deleted);
  Probe* a = new Probe(&deleted);
  Probe* b = new Probe(&deleted);
  EXPECT_EQ(maker->ReplaceReference(0, a), REF_SUCCEED);
  EXPECT_EQ(maker->GetReference(0), a);
  ASSERT_EQ(a->NumDependents(), 1);
  EXPECT_EQ(a->Dependents()[0], maker);
  // Replacing with delOld off keeps the old target alive without dependents.
  EXPECT_EQ(maker->ReplaceReference(0, b, FALSE), REF_SUCCEED);
  EXPECT_EQ(a->NumDependents(), 0);
  EXPECT_EQ(b->NumDependents(), 1);
  EXPECT_EQ(deleted, 0);
  // With delOld the old target deletes itself when nothing else depends on it.
  maker->ReplaceReference(1, a);
  maker->ReplaceReference(1, nullptr, TRUE);
  EXPECT_EQ(deleted, 1);
  maker->DeleteMe();  // drops b, which auto-deletes, then the maker
  EXPECT_EQ(deleted, 3);
}

TEST(ModelReference, LoopsAreRefused) {
  Probe* a = new Probe();
  Probe* b = new Probe();
  ASSERT_EQ(a->ReplaceReference(0, b), REF_SUCCEED);
  EXPECT_EQ(b->ReplaceReference(0, a), REF_FAIL);  // b -> a -> b
  EXPECT_EQ(a->ReplaceReference(1, a), REF_FAIL);  // self
  EXPECT_EQ(b->NumRefs(), 0);
  a->DeleteMe();
}

TEST(ModelReference, MessagesReachDependentsAndPropagate) {
  Probe* leaf = new Probe();
  Probe* mid = new Probe();
  Probe* top = new Probe();
  mid->ReplaceReference(0, leaf);
  mid->ReplaceReference(1, leaf);  // twice from one maker: told once
  top->ReplaceReference(0, mid);
  mid->rewritePart = PART_TM;  // a maker may change the part its dependents hear
  leaf->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
  ASSERT_EQ(mid->log.size(), 1u);
  EXPECT_EQ(mid->log[0].target, leaf);
  EXPECT_EQ(mid->log[0].part, PartID(PART_GEOM));
  ASSERT_EQ(top->log.size(), 1u);
  EXPECT_EQ(top->log[0].target, mid);  // passed on with the maker as the target
  EXPECT_EQ(top->log[0].part, PartID(PART_TM));
  // REF_STOP stops the message at that maker; no propagation when asked not to.
  mid->answer = REF_STOP;
  leaf->NotifyDependents(FOREVER, PART_ALL, 0x240);
  EXPECT_EQ(mid->log.size(), 2u);
  EXPECT_EQ(top->log.size(), 1u);
  mid->answer = REF_SUCCEED;
  leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_BEGIN_EDIT, NOTIFY_ALL, FALSE);
  EXPECT_EQ(mid->log.back().message, RefMessage(REFMSG_BEGIN_EDIT));
  EXPECT_EQ(top->log.size(), 1u);
  // The observer sees every delivery.
  int seen = 0;
  SetRefMessageObserver([&](ReferenceMaker*, ReferenceTarget*, PartID, RefMessage m) { seen += m == REFMSG_END_EDIT; });
  leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_END_EDIT);
  SetRefMessageObserver(nullptr);
  EXPECT_EQ(seen, 2);
  top->DeleteMe();
}

// Many makers of one target (past the short list of the told makers): each is told once,
// even from two slots, and a maker that an earlier one drops meanwhile is not told.
TEST(ModelReference, ManyMakersAreToldOnceAndOneDroppedMeanwhileIsNot) {
  Probe* shared = new Probe();
  std::vector<Probe*> makers;
  for (int i = 0; i < 100; i++) {
    makers.push_back(new Probe());
    makers.back()->ReplaceReference(0, shared);
    if (i % 3 == 0) makers.back()->ReplaceReference(1, shared);
  }
  shared->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  for (Probe* m : makers) EXPECT_EQ(m->log.size(), 1u);
  // The first maker told drops the last one's references; the second adds a slot.
  SetRefMessageObserver([&](ReferenceMaker* m, ReferenceTarget*, PartID, RefMessage msg) {
    if (msg != REFMSG_CHANGE) return;
    if (m == makers[0]) {
      makers[99]->ReplaceReference(0, nullptr, FALSE);
      makers[99]->ReplaceReference(1, nullptr, FALSE);
    }
    if (m == makers[1]) m->ReplaceReference(2, shared);
  });
  shared->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  SetRefMessageObserver(nullptr);
  EXPECT_EQ(makers[99]->log.size(), 1u);
  for (int i = 0; i < 99; i++) EXPECT_EQ(makers[i]->log.size(), 2u) << i;
  for (Probe* m : makers) m->DeleteMe();
}

TEST(ModelReference, TargetDeletionNotifiesAndClearsSlots) {
  int deleted = 0;
  Probe* target = new Probe(&deleted);
  Probe* m1 = new Probe();
  RefMessageRecorder watcher;  // weak: does not keep the target alive
  m1->ReplaceReference(0, target);
  m1->ReplaceReference(2, target);
  ASSERT_EQ(watcher.Watch(target), 0);
  Probe* grandParent = new Probe();
  grandParent->ReplaceReference(0, m1);
  target->DeleteMe();
  EXPECT_EQ(deleted, 1);
  // Every direct dependent heard REFMSG_TARGET_DELETED once, and its slots were cleared.
  ASSERT_EQ(m1->log.size(), 1u);
  EXPECT_EQ(m1->log[0].message, RefMessage(REFMSG_TARGET_DELETED));
  EXPECT_EQ(m1->GetReference(0), nullptr);
  EXPECT_EQ(m1->GetReference(2), nullptr);
  EXPECT_EQ(watcher.Count(REFMSG_TARGET_DELETED), 1);
  EXPECT_EQ(watcher.GetReference(0), nullptr);
  // The deletion message is not passed further up.
  EXPECT_TRUE(grandParent->log.empty());
  grandParent->DeleteMe();
}

TEST(ModelReference, WeakDependentsDoNotKeepTargetsAlive) {
  int deleted = 0;
  Probe* target = new Probe(&deleted);
  Probe* owner = new Probe();
  RefMessageRecorder weak;
  owner->ReplaceReference(0, target);
  weak.Watch(target);
  EXPECT_TRUE(target->HasRealDependents());
  owner->DeleteReference(0);  // the weak watcher alone does not keep it
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(weak.Count(REFMSG_TARGET_DELETED), 1);
  owner->DeleteMe();
}

TEST(ModelReference, AutoDeleteCanRefuse) {
  class Stubborn : public Probe {
   public:
    using Probe::Probe;
    RefResult AutoDelete() override {
      ++refusals;
      return REF_SUCCEED;
    }
    int refusals = 0;
  };
  int deleted = 0;
  auto* s = new Stubborn(&deleted);
  Probe* owner = new Probe();
  owner->ReplaceReference(0, s);
  owner->DeleteReference(0);
  EXPECT_EQ(s->refusals, 1);
  EXPECT_EQ(deleted, 0);
  owner->DeleteMe();
  s->DeleteMe();
  EXPECT_EQ(deleted, 1);
}

TEST(ModelReference, EnumRefHierarchyVisitsSharedMakersOnce) {
  Probe* shared = new Probe();
  Probe* a = new Probe();
  Probe* b = new Probe();
  Probe* root = new Probe();
  a->ReplaceReference(0, shared);
  b->ReplaceReference(0, shared);
  root->ReplaceReference(0, a);
  root->ReplaceReference(1, b);
  struct Counter : RefEnumProc {
    std::map<ReferenceMaker*, int> visits;
    int begin = 0, end = 0;
    ReferenceMaker* haltAt = nullptr;
    int proc(ReferenceMaker* rm) override {
      ++visits[rm];
      return rm == haltAt ? REF_ENUM_HALT : REF_ENUM_CONTINUE;
    }
    void BeginEnumeration() override { ++begin; }
    void EndEnumeration() override { ++end; }
  } once, all, halted;
  EXPECT_TRUE(root->EnumRefHierarchy(once));
  EXPECT_EQ(once.visits.size(), 4u);
  EXPECT_EQ(once.visits[shared], 1);
  EXPECT_EQ(once.begin, 1);
  EXPECT_EQ(once.end, 1);
  root->EnumRefHierarchy(all, true, true, true, false);
  EXPECT_EQ(all.visits[shared], 2);
  halted.haltAt = a;
  EXPECT_FALSE(root->EnumRefHierarchy(halted));
  EXPECT_EQ(halted.visits.count(b), 0u);
  // Dependents walk upwards, each once.
  struct Deps : DependentEnumProc {
    std::vector<ReferenceMaker*> seen;
    int proc(ReferenceMaker* rm) override {
      seen.push_back(rm);
      return DEP_ENUM_CONTINUE;
    }
  } deps;
  EXPECT_EQ(shared->DoEnumDependents(&deps), 0);
  EXPECT_EQ(deps.seen.size(), 3u);  // a, b, root
  root->DeleteMe();
}

TEST(ModelReference, CloneSharesClonedTargetsOnce) {
  Probe* shared = new Probe();
  Probe* root = new Probe();
  root->ReplaceReference(0, shared);
  root->ReplaceReference(1, shared);
  RemapDir* remap = NewRemapDir();
  auto* copy = static_cast<Probe*>(root->Clone(*remap));
  remap->DeleteThis();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ClassID(), Class_ID(0x1234, 1));
  ASSERT_NE(copy->GetReference(0), nullptr);
  EXPECT_NE(copy->GetReference(0), shared);
  EXPECT_EQ(copy->GetReference(0), copy->GetReference(1));
  copy->DeleteMe();
  root->DeleteMe();
}

TEST(ModelReference, InterfacesAndCustomAttributes) {
  Probe* p = new Probe();
  BaseInterface face;
  int old = 0;
  EXPECT_EQ(p->GetInterface(Interface_ID(1, 2)), nullptr);
  EXPECT_EQ(p->GetInterface(ULONG(0x141c540)), nullptr);
  p->AddInterface(Interface_ID(1, 2), &face);
  p->AddInterface(ULONG(0x141c540), &old);
  EXPECT_EQ(p->GetInterface(Interface_ID(1, 2)), &face);
  EXPECT_EQ(p->GetInterface(ULONG(0x141c540)), &old);
  EXPECT_FALSE(p->TestAFlag(A_MOD_DISABLED));
  p->SetAFlag(A_MOD_DISABLED | A_WORK1);
  EXPECT_TRUE(p->TestAFlag(A_WORK1));
  p->ClearAFlag(A_WORK1);
  EXPECT_FALSE(p->TestAFlag(A_WORK1));
  EXPECT_EQ(p->GetCustAttribContainer(), nullptr);
  p->AllocCustAttribContainer();
  auto* ca = static_cast<CustAttrib*>(CreateHostObject(CUST_ATTRIB_CLASS_ID, OBJECT_PROPERTIES_CA_CLASS_ID));
  p->GetCustAttribContainer()->AppendCustAttrib(ca);
  EXPECT_EQ(p->GetCustAttribContainer()->GetNumCustAttribs(), 1);
  EXPECT_EQ(p->GetCustAttribContainer()->GetCustAttrib(0)->ClassID(), OBJECT_PROPERTIES_CA_CLASS_ID);
  p->DeleteMe();  // frees the container and the attribute with it
}

// A maker holding many targets (the session's wrapper list holds every exported object) keeps
// both sides of every link right whichever way its links end, also for targets held in two
// slots: emptied front to back or back to front, targets deleted the host's way or destroyed
// outright, or the maker itself destroyed outright.
TEST(ModelReference, AMakerWithManySlotsKeepsBothSidesOfItsLinks) {
  constexpr int kTargets = 80;
  enum Order { kFrontToBack, kBackToFront, kTargetsDeleted, kTargetsDestroyed, kMakerDestroyed };
  for (Order order : {kFrontToBack, kBackToFront, kTargetsDeleted, kTargetsDestroyed, kMakerDestroyed}) {
    SCOPED_TRACE(order);
    int deleted = 0;
    std::vector<Probe*> targets;
    auto* maker = new Probe();
    for (int i = 0; i < kTargets; i++) {
      targets.push_back(new Probe(&deleted));
      ASSERT_EQ(maker->ReplaceReference(i, targets.back()), REF_SUCCEED);
    }
    // Every tenth target a second time, in a slot of its own.
    for (int i = 0; i < kTargets; i += 10) maker->ReplaceReference(maker->NumRefs(), targets[size_t(i)]);
    for (int i = 0; i < kTargets; i++) ASSERT_EQ(targets[size_t(i)]->NumDependents(), i % 10 == 0 ? 2 : 1) << i;
    const int slots = maker->NumRefs();
    switch (order) {
      case kFrontToBack:
        for (int i = 0; i < slots; i++) maker->ReplaceReference(i, nullptr, FALSE);
        break;
      case kBackToFront:
        for (int i = slots - 1; i >= 0; i--) maker->ReplaceReference(i, nullptr, FALSE);
        break;
      case kTargetsDeleted:
        for (Probe* t : targets) t->DeleteMe();
        break;
      case kTargetsDestroyed:
        for (Probe* t : targets) delete t;
        break;
      case kMakerDestroyed: break;
    }
    if (order == kTargetsDeleted || order == kTargetsDestroyed) {
      EXPECT_EQ(deleted, kTargets);
      targets.clear();
    }
    if (order == kFrontToBack || order == kBackToFront) {
      for (int i = 0; i < slots; i++) EXPECT_EQ(maker->GetReference(i), nullptr) << i;
      for (Probe* t : targets) EXPECT_EQ(t->NumDependents(), 0);
    }
    // Destroyed outright, the maker leaves every target it still held.
    delete maker;
    for (Probe* t : targets) {
      EXPECT_EQ(t->NumDependents(), 0);
      t->DeleteMe();
    }
    EXPECT_EQ(deleted, kTargets);
  }
}
