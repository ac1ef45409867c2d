// The notification list: form-encoded lines within their limits, keys a line calls vital,
// system, version, build and date limits, what the user dismissed, the weekly fetch, and only web
// pages opened from a button.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "services/notify/PushNotifications.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

// Follows a notification from the list's text to the choice of what to show. Parsing turns each
// accepted line into a record; the record is then held against a context of system, version, build
// and time, and the first that applies is chosen. What the user dismissed and when the list was
// polled are remembered between calls, so the order of the marks matters. The time is passed in,
// which lets twelve hours or a week go by without waiting.
class PushNotificationList : public ::testing::Test {
 protected:
  qvtest::FreshHome home;
};

// Years count from 1900 and months from 0 in tm, and -1 leaves it to mktime to find out whether
// summer time applies.
time_t Local(int y, int m, int d, int h) {
  tm t{};
  t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d, t.tm_hour = h, t.tm_isdst = -1;
  return mktime(&t);
}

TEST_F(PushNotificationList, LinesLimitsAndVitalKeys) {
  // Three lines survive. n2 goes because it calls vital a key the parser does not know; n3 stays
  // because the key it calls vital is not on the line. An id with a path in it is refused, and the
  // empty line ends the list, so n6 is not read. The line ends are mixed on purpose: CR LF, LF CR,
  // CR and LF.
  const std::string list =
      "id=n1&body=Hello+there%21&btn1act=webpage&btn1label=Read&btn1data=https%3A%2F%2Fexample.org%2Fnews\r\n"
      "id=n2&body=B&btn1act=install&btn1data=comp%3Datrace%26key%3Dpdf%26swift%3D1&newkey=x&vital=newkey\n\r"
      "id=n3&body=C&newkey=x&vital=other\r"
      "id=../x&body=D\n"
      "id=n5&body=" + std::string(600, 'b') + "&btn2act=dance\n"
      "\n"
      "id=n6&body=after+the+empty+line\n";
  const auto parsed = ParseNotificationList(list);
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[0].id, "n1");
  EXPECT_EQ(parsed[0].body, "Hello there!");
  EXPECT_EQ(parsed[0].button1.action, 1);
  EXPECT_EQ(NotificationPageToOpen(parsed[0].button1), "https://example.org/news");
  EXPECT_EQ(parsed[1].id, "n3");
  EXPECT_EQ(parsed[2].id, "n5");
  // The 600 characters are cut to 259 and the notification is kept.
  EXPECT_EQ(parsed[2].body.size(), 259u);
  // An unknown action costs the button its action, not the notification its place.
  EXPECT_EQ(parsed[2].button2.action, -1);
  LPushNotificationData install;
  ASSERT_FALSE(ParseNotificationLine("id=n2&btn1act=install&btn1data=comp%3Datrace%26key%3Dpdf%26swift%3D1&a=1&vital=a", &install));
  ASSERT_TRUE(ParseNotificationLine("id=n2&btn1act=install&btn1data=comp%3Datrace%26key%3Dpdf%26swift%3D1", &install));
  // The button's data is itself form-encoded: decoded once it reads comp=atrace&key=pdf&swift=1,
  // which is then split into these fields.
  EXPECT_EQ(install.button1.comp, "atrace");
  EXPECT_EQ(install.button1.key, "pdf");
  EXPECT_TRUE(install.button1.swift);
  // A scheme in any case is a web page, opened with its scheme lower-cased.
  for (const char* link : {"hTtps://example.org/A", "HTTP://example.org/A"}) {
    LPushNotificationButton b;
    b.action = 1;
    b.url = link;
    const std::string page = NotificationPageToOpen(b);
    EXPECT_TRUE(page == "https://example.org/A" || page == "http://example.org/A") << page;
  }
  // The action still says web page here; the scheme alone makes the result empty.
  for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "JAVASCRIPT:x"}) {
    LPushNotificationButton b;
    b.action = 1;
    b.url = link;
    EXPECT_EQ(NotificationPageToOpen(b), "") << link;
  }
}

TEST_F(PushNotificationList, WhatAppliesAndTheWeeklyFetch) {
  LNotificationContext c;
  // The cases sit right at these values. Limits include their own value: osmax=1206 and svnmax=500
  // apply, osmin=1207 and svnmin=501 do not. At noon a datemin and datemax of the same day both
  // hold.
  c.osVersion = 1206, c.appVersion = 1249, c.build = 500, c.now = Local(2026, 12, 13, 12);
  struct Case {
    const char* line;
    bool applies;
  };
  const Case cases[] = {
      {"id=a&body=x", true},
      {"id=a&body=x&os=mac", true},
      {"id=a&body=x&os=win", false},
      {"id=a&body=x&osmin=1207", false},
      {"id=a&body=x&osmax=1206", true},
      {"id=a&body=x&appmin=1250", false},
      {"id=a&body=x&appmax=1248", false},
      {"id=a&body=x&svnmin=501", false},
      {"id=a&body=x&svnmax=500", true},
      {"id=a&body=x&datemin=2026-12-13&datemax=2026-12-13", true},
      {"id=a&body=x&datemin=26-12-14", false},
      {"id=a&body=x&datemax=2026-12-12", false},
      {"id=a", false},
  };
  for (const Case& k : cases) {
    LPushNotificationData n;
    // Parsing succeeds even for the line without a body; it is the applicability check that turns
    // it down.
    ASSERT_TRUE(ParseNotificationLine(k.line, &n)) << k.line;
    EXPECT_EQ(IsNotificationApplicable(n, c), k.applies) << k.line;
  }
  const auto list = ParseNotificationList("id=first&body=1\nid=second&body=2\n");
  ASSERT_EQ(FirstApplicableNotification(list, c)->id, "first");
  // Dismissed for good, or "later" for twelve hours.
  MarkNotificationViewed(list[0], c.now);
  EXPECT_EQ(FirstApplicableNotification(list, c)->id, "second");
  MarkNotificationRemindLater(list[1], c.now);
  EXPECT_EQ(FirstApplicableNotification(list, c), nullptr);
  // 43200 seconds are exactly twelve hours, and at that moment the postponed one returns, while
  // the first stays dismissed.
  c.now += 43200;
  EXPECT_EQ(FirstApplicableNotification(list, c)->id, "second");

  EXPECT_TRUE(IsNotificationListDue(c.now));
  MarkNotificationListPolled(c.now);
  // One second short of seven days (604800 seconds) the list is not yet due.
  EXPECT_FALSE(IsNotificationListDue(c.now + 604799));
  EXPECT_TRUE(IsNotificationListDue(c.now + 604800));
}

}  // namespace
