// The component-notice list: registrations from many threads all land, newest first, equal
// notices once; both texts reach their own targets when joined.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/system/LComponentNotices.h"

namespace {

TEST(ComponentNoticeList, ConcurrentRegistrationsAllLandAndJoinByTarget) {
  constexpr int kThreads = 6, kEach = 50;
  static std::vector<std::string> texts;  // the list keeps pointers for the process
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) texts.push_back("notice " + std::to_string(t) + "." + std::to_string(i));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        RegisterComponentNotice(texts[t * kEach + i].c_str(), nullptr);
        RegisterComponentNotice(texts[t * kEach + i].c_str(), nullptr);  // equal: ignored
      }
    });
  for (auto& th : threads) th.join();
  std::set<std::string> seen;
  size_t count = 0;
  for (const LComponentNotice* n = GetComponentNotices(); n; n = n->next, ++count) seen.insert(n->firstText);
  EXPECT_EQ(count, texts.size());
  EXPECT_EQ(seen.size(), texts.size());

  // A credit-only notice registered last comes first and goes to the credits alone; a copy of an
  // existing text at another address is still the same notice.
  RegisterComponentNotice(nullptr, "Thanks");
  const std::string copy = texts[0];
  RegisterComponentNotice(copy.c_str(), nullptr);
  ASSERT_NE(GetComponentNotices(), nullptr);
  EXPECT_EQ(GetComponentNotices()->firstText, nullptr);
  std::string licence, credits;
  JoinComponentNotices(licence, credits);
  EXPECT_EQ(credits, "Thanks");
  EXPECT_EQ(licence.rfind(GetComponentNotices()->next->firstText, 0), 0u);  // no leading separator
  EXPECT_NE(licence.find("\r\n\r\n===================\r\n\r\n"), std::string::npos);
}

}  // namespace
