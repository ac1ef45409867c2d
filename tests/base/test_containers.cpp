// The linked list, the list-backed map and the owning pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings/LList.h"
#include "base/strings/LMap.h"
#include "base/strings/LPtr.h"

namespace {

// Exercises the containers with nodes that count themselves, so that a leak or a lost node shows
// up as a wrong number. Constructors raise this counter and the destructor lowers it, and the
// tests compare it after each change of ownership. It is shared by the tests, so each one that
// uses it must bring it back to 0 before it ends.
int liveNodes = 0;

// The list links its nodes through their own next member. The copy constructor takes only the
// value and leaves next null, so a copied node does not point into the list it came from.
struct Counted {
  explicit Counted(int v) : value(v) { ++liveNodes; }
  Counted(const Counted& other) : value(other.value) { ++liveNodes; }
  ~Counted() { --liveNodes; }
  Counted* next = nullptr;
  int value;
};

std::vector<int> Values(const LList<Counted>& list) {
  std::vector<int> values;
  for (const Counted* n = list.First(); n; n = n->next) values.push_back(n->value);
  return values;
}

}  // namespace

TEST(Containers, ListOwnsAndOrdersItsNodes) {
  {
    LList<Counted> list;
    list.AddTail(new Counted(2));
    list.AddHead(new Counted(1));
    list.AddTail(new Counted(3));
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));

    LList<Counted> copy;
    // The node 9 shows that Assign drops what the target held: 3 nodes in each list make the 6
    // counted below.
    copy.AddHead(new Counted(9));
    ASSERT_TRUE(copy.Assign(list));
    EXPECT_EQ(Values(copy), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(liveNodes, 6);

    Counted* middle = list.First()->next;
    EXPECT_TRUE(list.Remove(middle));
    EXPECT_FALSE(list.Unlink(copy.First()));  // not in this list
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(liveNodes, 5);

    // Release hands the two remaining nodes to the caller, so they must be deleted here; the 3
    // left alive belong to the copy.
    Counted* released = list.Release();
    EXPECT_TRUE(list.IsEmpty());
    DeleteListNodes(released);
    EXPECT_EQ(released, nullptr);
    DeleteListNodes(released);  // an empty list: nothing happens
    EXPECT_EQ(liveNodes, 3);
  }
  EXPECT_EQ(liveNodes, 0);  // the destructor freed the copy
}

TEST(Containers, MapByStringAndIntegerKeys) {
  LMap<LMapStringKeyTemplate<char>, int> map;
  int fallback = -1;
  EXPECT_EQ(map.GetOr("/a.png", &fallback), &fallback);
  ASSERT_NE(map.Set("/a.png", 1), nullptr);
  ASSERT_NE(map.Set("/b.png", 2), nullptr);
  ASSERT_NE(map.Set("/a.png", 3), nullptr);  // replaces
  EXPECT_EQ(map.Count(), 2u);
  // "/b.png" is still first, so replacing the value of "/a.png" did not move that entry.
  EXPECT_STREQ(map.First()->key.CStr(), "/b.png");  // new entries go to the front
  EXPECT_EQ(*map.GetOr("/a.png", &fallback), 3);
  EXPECT_EQ(*map.GetOrConst("/A.png", &fallback), -1);  // exact comparison
  EXPECT_TRUE(map.Contains("/b.png"));
  EXPECT_TRUE(map.Remove("/b.png"));
  EXPECT_FALSE(map.Remove("/b.png"));
  map.RemoveAll();
  EXPECT_TRUE(map.IsEmpty());

  LMap<int32_t, std::string> timers;
  timers.Set(7, "seven");
  timers.Set(8, "eight");
  // Without a fallback a missing key gives a null pointer, so only a key known to be present may
  // be dereferenced like this.
  EXPECT_EQ(*timers.GetOr(7, nullptr), "seven");
  EXPECT_EQ(timers.GetOr(9, nullptr), nullptr);
}

TEST(Containers, OwningPointer) {
  LPtr<Counted> p(new Counted(1));
  EXPECT_EQ(p->value, 1);
  p.Reset(new Counted(2));
  EXPECT_EQ(liveNodes, 1);
  p.Reset(p.Get());  // the same object is kept
  EXPECT_EQ((*p).value, 2);
  LPtr<Counted> q(std::move(p));
  EXPECT_FALSE(p);
  // Release gives up ownership without deleting, which leaves the delete to the test.
  Counted* raw = q.Release();
  EXPECT_TRUE(q.IsNull());
  delete raw;
  EXPECT_EQ(liveNodes, 0);
}
