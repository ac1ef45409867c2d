// The ordered string map: Set versus InsertPair, look-ups, copies, and the red-black shape
// checked against std::multimap over random insertions.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/strings/LStringMap.h"

using LString = LStringLongTemplate<char>;
using Node = LStringMap::Node;

namespace {

// Checks order, parent links and the red-black rules; returns the black height.
int CheckSubtree(const Node* node, const Node* parent, std::string* failure) {
  // A missing child counts as one black level, so a red leaf returns 1 and a black leaf 2.
  if (!node) return 1;
  if (node->parent != parent) *failure = "parent link of " + std::string(node->key.CStr());
  // Colour 1 is red and 0 is black. A later failure overwrites an earlier one, so the message
  // names the last one found.
  if (node->colour == 1 && parent && parent->colour == 1) {
    *failure = "red node under red parent: " + std::string(node->key.CStr());
  }
  // Equal keys pass on both sides, because rebalancing can move a duplicate to the left of its
  // twin.
  if (node->left && strcmp(node->left->key.CStr(), node->key.CStr()) > 0) *failure = "left order";
  if (node->right && strcmp(node->right->key.CStr(), node->key.CStr()) < 0) {
    *failure = "right order";
  }
  const int left = CheckSubtree(node->left, node, failure);
  const int right = CheckSubtree(node->right, node, failure);
  if (left != right) *failure = "black heights differ at " + std::string(node->key.CStr());
  return left + (node->colour == 0 ? 1 : 0);
}

// An empty map has no root and passes. Otherwise the root must be black, and the recursion checks
// the rest.
void ExpectRedBlack(const LStringMap& map) {
  if (!map.root) return;
  EXPECT_EQ(map.root->colour, 0);
  std::string failure;
  CheckSubtree(map.root, nullptr, &failure);
  EXPECT_EQ(failure, "");
}

// Lists the pairs in key order. A null value shows as "<null>", which keeps it apart from an empty
// string.
std::vector<std::pair<std::string, std::string>> Walk(const LStringMap& map) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Node* node = map.First(); node; node = LStringMap::Next(node)) {
    pairs.emplace_back(node->key.CStr(), node->value ? node->value->CStr() : "<null>");
  }
  return pairs;
}

// Makes a heap string to hand to Set or InsertPair; the tests do not delete it afterwards.
LString* Text(const char* text) { return new LString(text); }

}  // namespace

TEST(StringMap, SetReplacesButInsertPairKeepsDuplicates) {
  LStringMap map;
  ASSERT_TRUE(map.Set("b", Text("1")));
  ASSERT_TRUE(map.Set("a", Text("2")));
  ASSERT_TRUE(map.Set("b", Text("3")));  // replaces, one node
  EXPECT_EQ(map.Count(), 2u);
  EXPECT_STREQ(map.GetString("b", "?"), "3");

  LString key("b");
  ASSERT_TRUE(map.InsertPair(key, Text("4")));
  EXPECT_EQ(key.data, nullptr);  // the key moved into the node
  // A second key object is needed because the first was emptied when its text moved into the node.
  LString key2("b");
  ASSERT_TRUE(map.InsertPair(key2, Text("5")));
  // The value 3 comes first among the b entries because Set overwrote 1 in the existing node; 4
  // and 5 then follow in the order of their insertion.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "2"}, {"b", "3"}, {"b", "4"}, {"b", "5"}};
  EXPECT_EQ(Walk(map), expected);
  ExpectRedBlack(map);
}

TEST(StringMap, LookupsAndDefaults) {
  LStringMap map;
  EXPECT_EQ(map.Find("x"), nullptr);
  EXPECT_EQ(map.First(), nullptr);
  EXPECT_STREQ(map.GetString("x", "dflt"), "dflt");
  ASSERT_TRUE(map.Set("null", nullptr));
  // A string object without a buffer is still a value and reads as "", unlike the null value above
  // it, which gives the default.
  ASSERT_TRUE(map.Set("nobuffer", new LString));
  ASSERT_TRUE(map.SetText("", "empty key"));
  ASSERT_TRUE(map.SetText("k", "v"));
  EXPECT_STREQ(map.GetString("null", "dflt"), "dflt");  // no value string reads as absent
  EXPECT_STREQ(map.GetString("nobuffer", "dflt"), "");
  // A null key is looked up as the empty key, so it finds the entry set under "".
  EXPECT_STREQ(map.GetString(nullptr, "dflt"), "empty key");
  EXPECT_STREQ(map.GetString("k", "dflt"), "v");
  EXPECT_TRUE(map.Contains("null"));
  EXPECT_FALSE(map.Contains("K"));
}

TEST(StringMap, CopiesAreDeepAndOrdered) {
  LStringMap map;
  for (const char* k : {"m", "c", "x", "a", "e"}) map.SetText(k, k);
  LString again("c");
  map.InsertPair(again, Text("c2"));  // a copy keeps duplicates in their order
  map.Set("nothing", nullptr);
  LStringMap copy(map);
  ASSERT_EQ(Walk(copy), Walk(map));
  ExpectRedBlack(copy);
  // Equal walks alone would also pass if the copy shared its nodes, so the addresses of node and
  // value are compared too.
  EXPECT_NE(copy.Find("m"), map.Find("m"));
  EXPECT_NE(copy.Find("m")->value, map.Find("m")->value);

  LStringMap target;
  target.SetText("zz", "gone");
  target = map;
  EXPECT_EQ(Walk(target), Walk(map));
  // The reference makes this a self-assignment, which would lose everything if the target were
  // emptied before it was copied.
  LStringMap& same = target;
  target = same;
  EXPECT_EQ(Walk(target), Walk(map));
  map.Clear();
  // Five letters, the second c and "nothing" make seven, and all of them outlive the clearing of
  // the source.
  EXPECT_EQ(target.Count(), 7u);
  EXPECT_STREQ(target.GetString("e", ""), "e");
}

// Attributes are written back in the order they were read: replacing a value keeps its place,
// duplicates follow in turn, and copies and moves keep the order.
TEST(StringMap, InsertionOrderSurvivesReplacementsCopiesAndMoves) {
  // Joins each key and its value in insertion order, with "-" for a null value, so one string
  // comparison checks both the order and the contents.
  auto keys = [](const LStringMap& map) {
    std::string order;
    for (const Node* node = map.FirstInserted(); node; node = LStringMap::NextInserted(node)) {
      order += node->key.CStr();
      order += node->value ? node->value->CStr() : "-";
      order += ' ';
    }
    return order;
  };
  LStringMap map;
  for (const char* k : {"refX", "refY", "orient", "id", "markerWidth"}) map.SetText(k, "1");
  map.SetText("refY", "2");
  LString again("id");
  map.InsertPair(again, Text("3"));
  map.Set("nothing", nullptr);
  // refY keeps its second place with the new value 2, while the duplicate id gets a place of its
  // own after markerWidth.
  const std::string expected = "refX1 refY2 orient1 id1 markerWidth1 id3 nothing- ";
  EXPECT_EQ(keys(map), expected);
  LStringMap copy(map);
  EXPECT_EQ(keys(copy), expected);
  EXPECT_EQ(Walk(copy), Walk(map));
  LStringMap assigned;
  assigned.SetText("gone", "x");
  assigned = copy;
  EXPECT_EQ(keys(assigned), expected);
  LStringMap moved(static_cast<LStringMap&&>(assigned));
  EXPECT_EQ(keys(moved), expected);
  // A move must also empty the insertion chain of its source, or the source would still reach
  // nodes that now belong to the other map.
  EXPECT_EQ(assigned.FirstInserted(), nullptr);
  assigned = static_cast<LStringMap&&>(moved);
  EXPECT_EQ(keys(assigned), expected);
  assigned.SetText("last", "4");
  EXPECT_EQ(keys(assigned), expected + "last4 ");
  assigned.Clear();
  EXPECT_EQ(assigned.FirstInserted(), nullptr);
  // After Clear the chain starts afresh, so the new key is the first and only entry.
  assigned.SetText("new", "5");
  EXPECT_EQ(keys(assigned), "new5 ");
}

TEST(StringMap, FreeingASubtreeKeepsTheNodesAboveIt) {
  LStringMap map;
  // This order builds a full tree of three levels without a rotation: d on top, b and f below it,
  // and the other four as leaves. The checks on the root and its left child depend on that.
  for (const char* k : {"d", "b", "f", "a", "c", "e", "g"}) map.SetText(k, k);
  ASSERT_STREQ(map.root->key.CStr(), "d");
  ASSERT_STREQ(map.root->left->key.CStr(), "b");
  LStringMap::FreeSubtree(map.root->left);
  // Freeing b takes a and c with it and clears the link in d, so the walk now starts at d.
  EXPECT_EQ(map.root->left, nullptr);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"d", "d"}, {"e", "e"}, {"f", "f"}, {"g", "g"}};
  EXPECT_EQ(Walk(map), expected);
}

TEST(StringMap, RandomInsertionsMatchMultimap) {
  // The fixed seed gives the same insertions on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 4; ++round) {
    LStringMap map;
    std::multimap<std::string, std::string> oracle;
    const int n = round == 0 ? 30 : 3000;
    for (int i = 0; i < n; ++i) {
      // Few distinct keys in round 1 give many duplicates; round 2 inserts in ascending order.
      const unsigned k = round == 1 ? random() % 40 : round == 2 ? i : random() % 100000;
      char keyText[16];
      // Padding to seven digits makes text order equal number order; without it k10 would sort
      // before k9 and round 2 would not be ascending.
      snprintf(keyText, sizeof keyText, "k%07u", k);
      const std::string value = std::to_string(i);
      if (random() % 3 == 0) {
        ASSERT_TRUE(map.Set(keyText, Text(value.c_str())));
        auto range = oracle.equal_range(keyText);
        if (range.first == range.second) {
          oracle.emplace(keyText, value);
        } else {
          // Set replaces the first equal key met from the root; find which one that is.
          const Node* hit = map.Find(keyText);
          // Counts the equal keys that come before the hit in key order. If the hit is the third
          // of its duplicates, index is 2 and the third entry of the multimap's range gets the new
          // value.
          int index = 0;
          for (const Node* node = map.First(); node != hit; node = LStringMap::Next(node)) {
            if (node->key.Compare(keyText) == 0) ++index;
          }
          auto it = range.first;
          std::advance(it, index);
          it->second = value;
        }
      } else {
        LString key(keyText);
        ASSERT_TRUE(map.InsertPair(key, Text(value.c_str())));
        oracle.emplace(keyText, value);  // multimap also appends equal keys at the end
      }
    }
    ExpectRedBlack(map);
    std::vector<std::pair<std::string, std::string>> expected(oracle.begin(), oracle.end());
    ASSERT_EQ(Walk(map), expected) << "round " << round;
    for (const auto& [key, value] : oracle) ASSERT_NE(map.Find(key.c_str()), nullptr);
    EXPECT_EQ(map.Find("absent"), nullptr);
  }
}
