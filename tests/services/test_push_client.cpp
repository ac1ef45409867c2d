// The push-notification client against a loopback HTTPS server: nothing is fetched without a
// configured server, a list is fetched at most weekly and a failed fetch keeps the cached one; the
// thread waits while the window is busy, hands over one notification a run, and the info-bar
// commands 810-813 show it, open only web pages, remind later or dismiss it for good.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/settings/LSettings.h"
#include "platform/LRunLoop.h"
#include "services/notify/LPushNotificationClient.h"
#include "tests/base/NetTestSupport.h"
#include "tests/services/HttpsTestServer.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr char kListPath[] = "/components/notifications/quorvanta.txt";

class PushClient : public ::testing::Test {
 protected:
  qvtest::FreshHome home;
};

class FakeWindow : public LPushNotificationHost {
 public:
  bool CanShowNotification() override {
    ++asked;
    return canShow;
  }
  void PostShowCommand() override { ++posted; }
  void ShowInfoBar(const std::string& t, const std::string& b1, int c1, const std::string& b2, int c2,
                   int close) override {
    text = t, label1 = b1, label2 = b2, command1 = c1, command2 = c2, closeCommand = close;
    shown = true;
  }
  void HideInfoBar() override { shown = false; }
  void OpenPage(const std::string& url) override { pages.push_back(url); }

  bool canShow = false, shown = false;
  int asked = 0, posted = 0, command1 = 0, command2 = 0, closeCommand = 0;
  std::string text, label1, label2;
  std::vector<std::string> pages;
};

bool RunLoopUntil(const std::function<bool()>& condition, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    LRunLoop::RunOnce(10);
  }
  return true;
}

LNotificationContext Context() {
  LNotificationContext c;
  c.osVersion = 1406;
  c.appVersion = 1249;
  return c;
}

TEST_F(PushClient, FetchedOnlyFromTheConfiguredServerAtMostWeekly) {
  qvtest::TempDir site;
  httpstest::Server server(site.path());
  if (!server.ok()) GTEST_SKIP() << "no loopback HTTPS server (openssl, python3)";
  nettest::TestHandler handler;
  const time_t now = 1800000000;
  server.Serve(kListPath, "id=a&body=first\n");

  // No server named: nothing is fetched, and no attempt is remembered.
  EXPECT_EQ(GetNotificationListUrl(), "");
  EXPECT_FALSE(FetchNotificationList(&handler, now));
  EXPECT_EQ(GetSettingInt64(kNotificationSettingsSection, "Polled", 0), 0);

  SetSettingString(kNotificationSettingsSection, "Server", server.base().c_str());
  EXPECT_EQ(GetNotificationListUrl(), server.base() + kListPath);
  ASSERT_TRUE(FetchNotificationList(&handler, now));
  EXPECT_EQ(smtptest::ReadText(GetNotificationCachePath()), "id=a&body=first\n");
  EXPECT_EQ(GetSettingInt64(kNotificationSettingsSection, "Polled", 0), now);

  // Two days later the cache is read as it is.
  server.Serve(kListPath, "id=b&body=second\n");
  EXPECT_TRUE(FetchNotificationList(&handler, now + 2 * 86400));
  EXPECT_EQ(smtptest::ReadText(GetNotificationCachePath()), "id=a&body=first\n");

  // Eight days later it is fetched again.
  EXPECT_TRUE(FetchNotificationList(&handler, now + 8 * 86400));
  EXPECT_EQ(smtptest::ReadText(GetNotificationCachePath()), "id=b&body=second\n");

  // A failed fetch (gone from the server, or a certificate not trusted) keeps the cached list
  // and waits another week.
  server.Remove(kListPath);
  EXPECT_FALSE(FetchNotificationList(&handler, now + 16 * 86400));
  EXPECT_EQ(GetSettingInt64(kNotificationSettingsSection, "Polled", 0), now + 16 * 86400);
  server.Serve(kListPath, "id=c&body=third\n");
  SetTlsExtraTrustFile(nullptr);
  EXPECT_FALSE(FetchNotificationList(&handler, now + 24 * 86400));
  EXPECT_EQ(smtptest::ReadText(GetNotificationCachePath()), "id=b&body=second\n");
  std::vector<LPushNotificationData> list;
  ASSERT_TRUE(ReadCachedNotificationList(&list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "b");
}

TEST_F(PushClient, OneNotificationARunThroughTheInfoBarCommands) {
  qvtest::TempDir site;
  httpstest::Server server(site.path());
  if (!server.ok()) GTEST_SKIP() << "no loopback HTTPS server (openssl, python3)";
  SetSettingString(kNotificationSettingsSection, "Server", server.base().c_str());
  server.Serve(kListPath,
               "id=w&os=win&body=for+another+system\r\n"
               "id=n2&body=New+effects&btn1act=webpage&btn1label=Read&btn1data=https%3A%2F%2Fexample.org%2Fn"
               "&btn2act=later&btn2label=Later\r\n"
               "id=n3&body=Bad+link&btn1act=webpage&btn1label=Open&btn1data=javascript%3Aalert(1)\r\n"
               "id=n4&body=Plain\r\n");
  auto runOnce = [](FakeWindow& window, int runs, bool busyFirst) {
    auto client = std::make_unique<LPushNotificationClient>();
    client->startDelayMs = 0;
    client->retryMs = 50;
    window.canShow = !busyFirst;
    client->Start(&window, runs, Context());
    if (busyFirst) {
      // While the window is busy the offer is made again and again, and nothing is shown.
      EXPECT_TRUE(RunLoopUntil([&] { return window.asked >= 3; }));
      EXPECT_EQ(window.posted, 0);
      window.canShow = true;
    }
    return client;
  };

  // The first run of the program starts no thread.
  {
    FakeWindow window;
    auto client = runOnce(window, 1, false);
    EXPECT_FALSE(client->IsRunning());
  }

  FakeWindow window;
  auto client = runOnce(window, 2, true);
  ASSERT_TRUE(RunLoopUntil([&] { return window.posted == 1; }));
  EXPECT_EQ(client->Current().id, "n2");
  EXPECT_TRUE(client->OnCommand(kCommandShowNotification));
  EXPECT_TRUE(window.shown);
  EXPECT_EQ(window.text, "New effects");
  EXPECT_EQ(window.label1, "Read");
  EXPECT_EQ(window.command1, kCommandNotificationButton1);
  EXPECT_EQ(window.label2, "Later");
  EXPECT_EQ(window.command2, kCommandNotificationButton2);
  EXPECT_EQ(window.closeCommand, kCommandNotificationClosed);
  EXPECT_FALSE(client->OnCommand(814));
  // "Later": hidden for twelve hours, the page not opened.
  EXPECT_TRUE(client->OnCommand(kCommandNotificationButton2));
  EXPECT_FALSE(window.shown);
  EXPECT_TRUE(window.pages.empty());
  EXPECT_EQ(client->Current().id, "");
  EXPECT_GT(GetSettingInt64("PushNotifications/n2/", "RemindLater", 0), 0);
  // Nothing more is handed over in this run.
  for (int i = 0; i < 20; ++i) LRunLoop::RunOnce(10);
  EXPECT_EQ(window.posted, 1);
  client.reset();

  // The next run: n2 waits, so the link that is not a web page comes; pressing it opens nothing
  // and leaves it unmarked. Closing the bar dismisses it for good.
  FakeWindow second;
  client = runOnce(second, 3, false);
  ASSERT_TRUE(RunLoopUntil([&] { return second.posted == 1; }));
  EXPECT_EQ(client->Current().id, "n3");
  client->OnCommand(kCommandShowNotification);
  client->OnCommand(kCommandNotificationButton1);
  EXPECT_TRUE(second.pages.empty());
  EXPECT_EQ(GetSettingInt64("PushNotifications/n3/", "Viewed", 0), 0);
  client.reset();
  FakeWindow third;
  client = runOnce(third, 4, false);
  ASSERT_TRUE(RunLoopUntil([&] { return third.posted == 1; }));
  EXPECT_EQ(client->Current().id, "n3");
  client->OnCommand(kCommandShowNotification);
  EXPECT_EQ(third.label1, "Open");
  client->OnCommand(kCommandNotificationClosed);
  EXPECT_GT(GetSettingInt64("PushNotifications/n3/", "Viewed", 0), 0);
  client.reset();

  // With n2 reminded later (twelve hours ago) it comes back; "Read" opens its page and marks it.
  SetSettingString("PushNotifications/n2/", "RemindLater", std::to_string(time(nullptr) - 43201).c_str());
  FakeWindow fourth;
  client = runOnce(fourth, 5, false);
  ASSERT_TRUE(RunLoopUntil([&] { return fourth.posted == 1; }));
  EXPECT_EQ(client->Current().id, "n2");
  client->OnCommand(kCommandShowNotification);
  client->OnCommand(kCommandNotificationButton1);
  EXPECT_EQ(fourth.pages, std::vector<std::string>{"https://example.org/n"});
  EXPECT_GT(GetSettingInt64("PushNotifications/n2/", "Viewed", 0), 0);
  EXPECT_EQ(GetSettingInt64("PushNotifications/n2/", "RemindLater", 0), 0);
  client.reset();

  // A notification without buttons shows only the close mark.
  FakeWindow fifth;
  client = runOnce(fifth, 6, false);
  ASSERT_TRUE(RunLoopUntil([&] { return fifth.posted == 1; }));
  client->OnCommand(kCommandShowNotification);
  EXPECT_EQ(fifth.text, "Plain");
  EXPECT_EQ(fifth.command1, -1);
  EXPECT_EQ(fifth.command2, -1);
}

TEST_F(PushClient, StoppedBeforeItsTimeNothingIsFetched) {
  SetSettingString(kNotificationSettingsSection, "Server", "https://localhost:1");
  FakeWindow window;
  window.canShow = true;
  {
    LPushNotificationClient client;  // the five-minute wait
    client.Start(&window, 5, Context());
    EXPECT_TRUE(client.IsRunning());
  }  // the destructor ends the wait at once
  EXPECT_EQ(GetSettingInt64(kNotificationSettingsSection, "Polled", 0), 0);
  for (int i = 0; i < 5; ++i) LRunLoop::RunOnce(10);
  EXPECT_EQ(window.asked, 0);
}

}  // namespace
