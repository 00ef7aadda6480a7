// The decision on every new-window request, through a sink attached to a test window.
#include "DecisionContext.h"
#include "DecisionDoubles.h"
#include "DecisionState.h"
#include "FakeBrowser.h"
#include "IE_Class.h"
#include "MessagePump.h"
#include "PopupOptions.h"
#include "PromptQueue.h"
#include "PromptService.h"
#include "SoundService.h"
#include "modPlaySound.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

namespace {

// Records what it was asked to play; like the real service it plays nothing for a missing file.
struct RecordingSound : SoundService {
    QStringList asked;
    bool playFile(const QString& path) override
    {
        asked << path;
        return false;
    }
};

const QString kSoundPath = QStringLiteral("/nonexistent/sounds/pop.wav");

struct Fixture {
    DecisionState state;
    FakeOptions options;
    RecordingSound sound;
    modPlaySound player{sound};
    CountingPump pump;
    ManualPrompt prompt;
    std::unique_ptr<DecisionContext> context =
        std::make_unique<DecisionContext>(state, options, player, pump, prompt, kSoundPath);
    std::shared_ptr<FakeBrowserWindow> window = std::make_shared<FakeBrowserWindow>("http://www.site.com/page");
    std::unique_ptr<IE_Class> sink = attach(window);

    std::unique_ptr<IE_Class> attach(const std::shared_ptr<FakeBrowserWindow>& w)
    {
        auto s = std::make_unique<IE_Class>(*context);
        s->IEctl(w);
        return s;
    }
};

} // namespace

class TestPopupDecision : public QObject {
    Q_OBJECT
private slots:
    void blockingOffChangesNothing();
    void allowNextIsConsumedOnlyWithBlockingOn();
    void linkException_data();
    void linkException();
    void linkExceptionBelongsToTheWindowAndTheClick();
    void setupModeLists_data();
    void setupModeLists();
    void setupModePromptAnswers();
    void outsideSetupModeOnlyTheAllowedListCounts();
    void everyBlockCountsOnceWithOnePumpPass();
    void soundFollowsTheOption();
    void countStopsAtItsLargestValueAndStillBlocks();
    void eachWaitingPopupGetsItsOwnAnswer();
    void alwaysAnswerSettlesWaitingPopupsOfThatSite();
    void decisionOutlivesItsSink();
    void promptStillOpenAtShutdownBlocks();
    void popupThatGoesAwayTakesItsQuestion();
    void detachedSinkHearsNothing();
    void decidedReportsSiteAndAddress();
    void siteIsTheHostAndPortOfThePage_data();
    void siteIsTheHostAndPortOfThePage();
    void listsMatchTheHostTheBrowserReports_data();
    void listsMatchTheHostTheBrowserReports();
};

void TestPopupDecision::blockingOffChangesNothing()
{
    Fixture f;
    f.options.check1 = false;
    f.options.check2 = true;
    f.state.gDisallowedSites.setEntries({"www.site.com"});
    f.state.gAllowNext = true;
    f.state.gBlockedCount = 5;
    auto popup = f.window->openPopup();
    QVERIFY(popup.settled());
    QVERIFY(!popup.blocked());
    QVERIFY(f.state.gAllowNext);
    QCOMPARE(f.state.gBlockedCount, 5);
    QVERIFY(f.prompt.shown.isEmpty());
}

void TestPopupDecision::allowNextIsConsumedOnlyWithBlockingOn()
{
    Fixture f;
    f.options.check2 = true;
    f.state.gDisallowedSites.setEntries({"site.com"});
    f.state.gAllowNext = true;

    f.options.check1 = false;
    QVERIFY(!f.window->openPopup().blocked());
    QVERIFY(f.state.gAllowNext);

    f.options.check1 = true;
    auto first = f.window->openPopup();
    QVERIFY(first.settled() && !first.blocked());
    QVERIFY(!f.state.gAllowNext);
    QCOMPARE(f.state.gBlockedCount, 0);

    QVERIFY(f.window->openPopup().blocked());
    QCOMPARE(f.state.gBlockedCount, 1);
}

void TestPopupDecision::linkException_data()
{
    QTest::addColumn<bool>("check6");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("scheme alone is 7 characters") << true << "http://" << false;
    QTest::newRow("a link") << true << "http://a" << true;
    QTest::newRow("upper-case https") << true << "HTTPS://WWW.EXAMPLE.COM/" << true;
    QTest::newRow("not an address") << true << "Done loading the page" << false;
    QTest::newRow("script link") << true << "javascript:void(0)" << false;
    QTest::newRow("address later in the text") << true << "go to http://a.com" << false;
    QTest::newRow("option off") << false << "http://www.example.com/" << false;
    QTest::newRow("mouse left the link") << true << "" << false;
}

void TestPopupDecision::linkException()
{
    QFETCH(bool, check6);
    QFETCH(QString, status);
    QFETCH(bool, allowed);
    Fixture f;
    f.options.check6 = check6;
    f.window->hover(status);
    QCOMPARE(f.state.gStatusText, status);
    auto popup = f.window->openPopup({}, true);
    QCOMPARE(!popup.blocked(), allowed);
    QVERIFY(!f.state.gAllowNext);
    // The status text is not used up: the next click under the same link is let through too.
    QCOMPARE(!f.window->openPopup({}, true).blocked(), allowed);
    QCOMPARE(f.state.gStatusText, status);
}

void TestPopupDecision::linkExceptionBelongsToTheWindowAndTheClick()
{
    Fixture f;
    f.options.check6 = true;
    auto other = std::make_shared<FakeBrowserWindow>("http://www.other.com/");
    auto otherSink = f.attach(other);

    // A link hovered in another window excuses nothing here, though it is the latest status text of all.
    other->hover("http://www.other.com/link");
    QCOMPARE(f.state.gStatusText, "http://www.other.com/link");
    QVERIFY(f.window->openPopup({}, true).blocked());

    // Over a link of its own, only a popup that came of the user's click is excused, not one on a timer.
    f.window->hover("http://www.site.com/link");
    QVERIFY(f.window->openPopup({}, false).blocked());
    QVERIFY(!f.window->openPopup({}, true).blocked());

    // The window keeps its status text while the tracker gives it a fresh sink.
    f.sink = f.attach(f.window);
    QVERIFY(!f.window->openPopup({}, true).blocked());
    f.window->hover("");
    QVERIFY(f.window->openPopup({}, true).blocked());
    QCOMPARE(f.state.gBlockedCount, 3);
}

void TestPopupDecision::setupModeLists_data()
{
    QTest::addColumn<QStringList>("allowedList");
    QTest::addColumn<QStringList>("disallowedList");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("allowed") << QStringList{"site.com"} << QStringList{} << false;
    QTest::newRow("disallowed") << QStringList{} << QStringList{"www.site.com"} << true;
    QTest::newRow("both: the allowed list wins") << QStringList{"site.com"} << QStringList{"site.com"} << false;
}

void TestPopupDecision::setupModeLists()
{
    QFETCH(QStringList, allowedList);
    QFETCH(QStringList, disallowedList);
    QFETCH(bool, blocked);
    Fixture f;
    f.options.check2 = true;
    f.state.gAllowedSites.setEntries(allowedList);
    f.state.gDisallowedSites.setEntries(disallowedList);
    auto popup = f.window->openPopup();
    QVERIFY(popup.settled());
    QCOMPARE(popup.blocked(), blocked);
    QCOMPARE(f.state.gBlockedCount, blocked ? 1 : 0);
    QVERIFY(f.prompt.shown.isEmpty());
}

void TestPopupDecision::setupModePromptAnswers()
{
    Fixture f;
    f.options.check2 = true;
    f.state.gAllowedSites.setEntries({"other.com"});

    auto popup = f.window->openPopup();
    QCOMPARE(f.prompt.shown.size(), 1);
    QCOMPARE(f.prompt.shown[0].site, QStringLiteral("www.site.com"));
    QVERIFY2(!popup.settled(), "the popup is held while the user decides");
    f.prompt.answer(0, true);
    QVERIFY(popup.settled() && !popup.blocked());
    QCOMPARE(f.state.gBlockedCount, 0);

    auto second = f.window->openPopup();
    QCOMPARE(f.prompt.shown.size(), 2);
    f.prompt.answer(1, false);
    QVERIFY(second.blocked());
    QCOMPARE(f.state.gBlockedCount, 1);

    // A second answer from the same window is ignored.
    f.prompt.answer(1, true);
    QCOMPARE(f.state.gBlockedCount, 1);
}

void TestPopupDecision::outsideSetupModeOnlyTheAllowedListCounts()
{
    Fixture f;
    f.state.gDisallowedSites.setEntries({"nothing-here.com"});
    QVERIFY(f.window->openPopup().blocked());
    f.state.gDisallowedSites.setEntries({"site.com"});
    f.state.gAllowedSites.setEntries({"site.com"});
    QVERIFY(!f.window->openPopup().blocked());
    QVERIFY(f.prompt.shown.isEmpty());
    QCOMPARE(f.state.gBlockedCount, 1);
}

void TestPopupDecision::everyBlockCountsOnceWithOnePumpPass()
{
    Fixture f;
    f.options.check2 = true;
    f.state.gDisallowedSites.setEntries({"site.com"});
    QVERIFY(f.window->openPopup().blocked()); // disallowed list
    f.options.check2 = false;
    QVERIFY(f.window->openPopup().blocked()); // not on the allowed list
    f.options.check2 = true;
    f.state.gDisallowedSites.setEntries({});
    auto prompted = f.window->openPopup();
    f.prompt.answer(0, false); // the user said no
    QVERIFY(prompted.blocked());
    QCOMPARE(f.state.gBlockedCount, 3);
    QCOMPARE(f.pump.passes, 3);
}

void TestPopupDecision::soundFollowsTheOption()
{
    Fixture f;
    QVERIFY(f.window->openPopup().blocked());
    QVERIFY(f.sound.asked.isEmpty());
    f.options.check5 = true;
    // The file is missing: nothing is heard, the popup is blocked all the same.
    QVERIFY(f.window->openPopup().blocked());
    QCOMPARE(f.sound.asked, QStringList{kSoundPath});
    f.state.gAllowedSites.setEntries({"site.com"});
    QVERIFY(!f.window->openPopup().blocked());
    QCOMPARE(f.sound.asked.size(), 1);
}

void TestPopupDecision::countStopsAtItsLargestValueAndStillBlocks()
{
    Fixture f;
    f.state.gBlockedCount = std::numeric_limits<qint32>::max() - 1;
    QVERIFY(f.window->openPopup().blocked());
    QCOMPARE(f.state.gBlockedCount, std::numeric_limits<qint32>::max());
    QVERIFY(f.window->openPopup().blocked());
    QCOMPARE(f.state.gBlockedCount, std::numeric_limits<qint32>::max());
}

void TestPopupDecision::eachWaitingPopupGetsItsOwnAnswer()
{
    Fixture f;
    f.options.check2 = true;
    auto other = std::make_shared<FakeBrowserWindow>("https://other.org/");
    auto otherSink = f.attach(other);

    auto first = f.window->openPopup();
    auto second = other->openPopup();
    QCOMPARE(f.prompt.shown.size(), 1);
    QVERIFY(!second.settled());
    QCOMPARE(f.context->prompts().waiting(), 1u);

    f.prompt.answer(0, false);
    QVERIFY(first.blocked());
    QVERIFY2(!second.settled(), "the second site gets a question of its own");
    QCOMPARE(f.prompt.shown.size(), 2);
    QCOMPARE(f.prompt.shown[1].site, QStringLiteral("other.org"));

    f.prompt.answer(1, true);
    QVERIFY(second.settled() && !second.blocked());
    QCOMPARE(f.state.gBlockedCount, 1);
}

void TestPopupDecision::alwaysAnswerSettlesWaitingPopupsOfThatSite()
{
    Fixture f;
    f.options.check2 = true;
    auto first = f.window->openPopup();
    auto again = f.window->openPopup();
    auto third = f.window->openPopup();
    QCOMPARE(f.prompt.shown.size(), 1);

    // "Block Always": the prompt records the site, then answers.
    f.state.gDisallowedSites.append(QStringLiteral("www.site.com"));
    f.prompt.answer(0, false);
    QVERIFY(first.blocked() && again.blocked() && third.blocked());
    QCOMPARE(f.prompt.shown.size(), 1);
    QCOMPARE(f.state.gBlockedCount, 3);
}

void TestPopupDecision::decisionOutlivesItsSink()
{
    Fixture f;
    f.options.check2 = true;
    auto popup = f.window->openPopup();
    f.sink.reset(); // the tracker rebuilt its sinks meanwhile
    f.prompt.answer(0, true);
    QVERIFY(popup.settled() && !popup.blocked());
}

void TestPopupDecision::popupThatGoesAwayTakesItsQuestion()
{
    Fixture f;
    f.options.check2 = true;
    QSignalSpy decided(f.context.get(), &DecisionContext::Decided);
    auto other = std::make_shared<FakeBrowserWindow>("http://other.org/");
    auto otherSink = f.attach(other);
    auto third = std::make_shared<FakeBrowserWindow>("http://third.net/");
    auto thirdSink = f.attach(third);

    auto shown = f.window->openPopup();
    auto waiting = other->openPopup();
    auto alsoWaiting = third->openPopup();
    QCOMPARE(f.prompt.shown.size(), 1);
    QCOMPARE(f.context->prompts().waiting(), 2u);

    // A waiting question leaves the queue quietly.
    waiting.request.lock()->withdraw();
    QCOMPARE(f.context->prompts().waiting(), 1u);
    QCOMPARE(f.prompt.withdrawn, 0);
    // The question on screen goes, and the next one comes.
    shown.request.lock()->withdraw();
    QCOMPARE(f.prompt.withdrawn, 1);
    QCOMPARE(f.prompt.shown.size(), 2);
    QCOMPARE(f.prompt.shown[1].site, "third.net");
    // An answer the withdrawn prompt gives after all is not heard.
    f.prompt.answer(0, true);

    // Nothing was decided, counted or settled for the popups that went away.
    QCOMPARE(decided.size(), 0);
    QCOMPARE(f.state.gBlockedCount, 0);
    QVERIFY(!shown.settled() && !waiting.settled());
    QVERIFY(shown.request.expired() && waiting.request.expired());

    f.prompt.answer(1, false);
    QVERIFY(alsoWaiting.blocked());
    QCOMPARE(decided.size(), 1);
    // A settled popup is not withdrawn after.
    QCOMPARE(f.prompt.withdrawn, 1);
}

void TestPopupDecision::promptStillOpenAtShutdownBlocks()
{
    Fixture f;
    f.options.check2 = true;
    auto popup = f.window->openPopup();
    auto waiting = std::make_shared<FakeBrowserWindow>("http://third.net/");
    auto waitingSink = f.attach(waiting);
    auto queued = waiting->openPopup();
    f.sink.reset();
    waitingSink.reset();
    f.context.reset();
    QVERIFY(popup.settled() && popup.blocked());
    QVERIFY(queued.settled() && queued.blocked());
    // The prompt window answering late touches nothing that is gone.
    f.prompt.answer(0, true);
    QVERIFY(popup.blocked());
}

void TestPopupDecision::detachedSinkHearsNothing()
{
    Fixture f;
    QCOMPARE(f.sink->IE(), f.window);
    f.sink->IEctl(nullptr);
    QVERIFY(!f.sink->IE());
    f.window->hover(QStringLiteral("http://a.com/"));
    QVERIFY(f.state.gStatusText.isEmpty());
    auto popup = f.window->openPopup();
    QVERIFY2(popup.settled() && !popup.blocked(), "nobody decided: the browser's own answer stands");
    QCOMPARE(f.state.gBlockedCount, 0);

    // Re-attached to another window, only that window is heard.
    auto other = std::make_shared<FakeBrowserWindow>("http://other.org/");
    f.sink->IEctl(other);
    QVERIFY(!f.window->openPopup().blocked());
    QVERIFY(other->openPopup().blocked());
}

void TestPopupDecision::decidedReportsSiteAndAddress()
{
    Fixture f;
    QSignalSpy decided(f.context.get(), &DecisionContext::Decided);
    QSignalSpy counted(f.context.get(), &DecisionContext::BlockedCountChanged);
    f.window->navigate(QStringLiteral("https://News.example.com:8443/today?x=1"));
    f.window->openPopup(QStringLiteral("https://ads.example.net/pop"));
    QCOMPARE(decided.size(), 1);
    QCOMPARE(decided[0][0].toString(), QStringLiteral("News.example.com:8443"));
    QCOMPARE(decided[0][1].toString(), QStringLiteral("https://ads.example.net/pop"));
    QCOMPARE(decided[0][2].toBool(), true);
    QCOMPARE(counted.size(), 1);
    QCOMPARE(counted[0][0].toInt(), 1);
}

void TestPopupDecision::siteIsTheHostAndPortOfThePage_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("site");
    QTest::newRow("user and password that look like a host") << "http://www.bank.example:login@evil.test/"
                                                             << "evil.test";
    QTest::newRow("user name and port") << "https://me@shop.example:8443/cart?id=1"
                                        << "shop.example:8443";
    QTest::newRow("punycode host as the browser reports it") << "https://xn--bcher-kva.example/"
                                                             << "xn--bcher-kva.example";
    QTest::newRow("ipv6 with port") << "http://user@[::1]:9222/json"
                                    << "[::1]:9222";
}

void TestPopupDecision::siteIsTheHostAndPortOfThePage()
{
    QFETCH(QString, address);
    QFETCH(QString, site);
    Fixture f;
    f.options.check2 = true;
    QSignalSpy decided(f.context.get(), &DecisionContext::Decided);
    f.window->navigate(address);
    auto popup = f.window->openPopup();
    // The prompt shows the site, and the same text is what an "Always" answer would store.
    QCOMPARE(f.prompt.shown.size(), 1);
    QCOMPARE(f.prompt.shown[0].site, site);
    f.prompt.answer(0, false);
    QVERIFY(popup.blocked());
    QCOMPARE(decided.size(), 1);
    QCOMPARE(decided[0][0].toString(), site);
}

void TestPopupDecision::listsMatchTheHostTheBrowserReports_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("covered");
    QTest::newRow("a user part is not the site") << "www.bank.example"
                                                 << "http://www.bank.example:login@evil.test/" << false;
    QTest::newRow("the host behind a user part") << "evil.test"
                                                 << "http://www.bank.example:login@evil.test/" << true;
    QTest::newRow("unicode entry, punycode page") << "bücher.example"
                                                  << "https://www.xn--bcher-kva.example/" << true;
    QTest::newRow("ipv6 entry without brackets") << "::1"
                                                 << "http://[::1]:9222/" << true;
    QTest::newRow("entry below the page") << "www.shop.co.uk"
                                          << "https://shop.co.uk/" << true;
    QTest::newRow("page on a public suffix") << "www.shop.co.uk"
                                             << "http://co.uk/" << false;
    QTest::newRow("not at a dot") << "ad.com"
                                  << "http://bad.com/" << false;
}

void TestPopupDecision::listsMatchTheHostTheBrowserReports()
{
    QFETCH(QString, entry);
    QFETCH(QString, address);
    QFETCH(bool, covered);
    // Outside setup mode the allowed list alone decides.
    Fixture f;
    f.state.gAllowedSites.setEntries({entry});
    f.window->navigate(address);
    QCOMPARE(f.window->openPopup().blocked(), !covered);

    // In setup mode a disallowed entry blocks at once; a site on neither list is asked about.
    Fixture g;
    g.options.check2 = true;
    g.state.gDisallowedSites.setEntries({entry});
    g.window->navigate(address);
    auto popup = g.window->openPopup();
    QCOMPARE(popup.blocked(), covered);
    QCOMPARE(g.prompt.shown.size(), covered ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestPopupDecision)
#include "tst_popupdecision.moc"
